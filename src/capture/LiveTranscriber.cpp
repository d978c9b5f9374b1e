#include "capture/LiveTranscriber.h"

#include "platform/speech/PocketsphinxTranscriber.h"

// The only on-device recogniser packaged for this system.
LiveTranscriber::LiveTranscriber() : engine_(std::make_shared<PocketsphinxTranscriber>()) {}
