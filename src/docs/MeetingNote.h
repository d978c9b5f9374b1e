#pragma once
#include <QString>
#include <optional>

// A kept meeting's note in Meetings/ carries the conversation document's
// rendering (notes, clean transcript) in front of its raw transcript.
namespace ConversationDocs {
// Puts the engine's rendering (--md) of the key's document into the note of
// the meeting that starts in the key's minute. Blocks until it is written;
// every failure leaves the note as it was, silently. The read and the
// rewrite run as one job through the context's note queue.
void updateMeetingNote(const QString& key, const QString& root, const QString& engine);

// The note with the rendering in place of an earlier one, before its raw
// transcript; nothing when the note has no "## Transcript\n\n" or the
// rendering holds one (each update would then add a copy).
std::optional<QString> withRendering(const QString& note, const QString& rendering);
}  // namespace ConversationDocs
