#!/usr/bin/env python3
"""Who spoke when in one recording, for the day graph.

usage: local_diarize.py <audio>

Prints one JSON object:
  {"ok": true, "turns": [{"speaker": "S1", "start": s, "end": s}, ...],
   "speakers": {"S1": {"embedding": [...], "duration": s}, ...},
   "names": {}, "threshold": 0.8}
or {"ok": false, "error": "..."}; the error holds "noSpeech" when the audio
has no speech in it.

How it hears: ffmpeg decodes the audio to 16 kHz mono; an energy detector
finds the speech; each stretch of speech is cut into windows of about a
second, and each window gets a voice print (the shape of its log mel
spectrum less the recording's mean shape, and its pitch); windows whose prints
lie within cosine 0.8 of each other are one speaker. Speaker ids mean nothing
outside one answer. When QUILLON_VOICE_LIBRARY names the voice library, a
speaker whose print lies within cosine 0.8 of a known voice carries its name.

The voice library (name -> mean print, and how many seconds it was learned
from) lives in <cacheDir>/voice-library.json. The modes that keep it:
  --confirm <name> <cache file> <speaker id>   learn that speaker as <name>
  --confirm-safe <name> <cacheDir> <src>...    learn the sources
      ("<segment>.aac/<speaker id>") as <name> when they agree with each other
      and with no other known voice; answers "learned" and "why"
  --strengthen-day <cacheDir> <day>            fold the day's named speakers
      into their voices
  --rename-day <cacheDir> <day>                name the day's cached speakers
      after the library
Each answers one JSON object with "ok".
"""
import json
import os
import subprocess
import sys

import numpy as np

RATE = 16000
HOP = 320  # 20 ms frames
FRAME_S = HOP / RATE
WIN = 400  # 25 ms analysis window
PITCH_WIN = 640  # 40 ms, long enough for a 60 Hz voice; heard at half the rate
MEL_BANDS = 24
THRESHOLD = 0.8
WINDOW_FRAMES = int(1.0 / FRAME_S)  # about one second per voice print
INNER_PAUSE = int(0.25 / FRAME_S)  # shorter pauses lie inside a stretch of speech
SHORTEST_RUN = int(0.2 / FRAME_S)
LEAST_SPEECH = int(0.5 / FRAME_S)
QUIET_DB = -60.0
SHAPE_WEIGHT = 0.35  # a second of speech says more about its sounds than its voice
PITCH_WEIGHT = 6.0
BLOCK_SAMPLES = RATE * 10


class NoSpeech(Exception):
    pass


def mel_filters(nfft):
    def mel(f):
        return 2595.0 * np.log10(1.0 + f / 700.0)

    def hz(m):
        return 700.0 * (10.0 ** (m / 2595.0) - 1.0)

    edges = hz(np.linspace(mel(80.0), mel(7600.0), MEL_BANDS + 2))
    bins = np.fft.rfftfreq(nfft, 1.0 / RATE)
    fb = np.zeros((MEL_BANDS, len(bins)))
    for b in range(MEL_BANDS):
        lo, mid, hi = edges[b], edges[b + 1], edges[b + 2]
        rise = (bins - lo) / (mid - lo)
        fall = (hi - bins) / (hi - mid)
        fb[b] = np.clip(np.minimum(rise, fall), 0.0, None)
    return fb


MEL = mel_filters(512)
HANN_SHORT = np.hanning(WIN)
HANN_PITCH = np.hanning(PITCH_WIN // 2)


def block_features(buf, count):
    """Energy (dB), log mel spectrum and pitch (Hz, 0 unvoiced) of the first
    `count` frames of the buffer, which holds PITCH_WIN samples past the
    last frame's start."""
    view = np.lib.stride_tricks.sliding_window_view(buf, PITCH_WIN)[::HOP][:count]
    short = view[:, :WIN]
    energy = 10.0 * np.log10(np.mean(short ** 2, axis=1) + 1e-12)
    spectrum = np.abs(np.fft.rfft(short * HANN_SHORT, 512)) ** 2
    logmel = np.log(spectrum @ MEL.T + 1e-10)
    # Pitch at 8 kHz, and only where something is heard.
    pitch = np.zeros(count)
    loud = np.nonzero(energy > QUIET_DB)[0]
    if len(loud):
        half = (view[loud, 0::2] + view[loud, 1::2]) * 0.5
        half = half - half.mean(axis=1, keepdims=True)
        power = np.abs(np.fft.rfft(half * HANN_PITCH, 512)) ** 2
        ac = np.fft.irfft(power)[:, :PITCH_WIN // 2]
        ac = ac / (ac[:, :1] + 1e-12)
        lo, hi = RATE // 2 // 400, RATE // 2 // 60
        lag = lo + np.argmax(ac[:, lo:hi], axis=1)
        strength = ac[np.arange(len(lag)), lag]
        pitch[loud] = np.where(strength > 0.45, RATE / 2 / lag, 0.0)
    return energy.astype(np.float32), logmel.astype(np.float32), pitch.astype(np.float32)


def features(path):
    """Per 10 ms frame of the whole recording, read block by block so that an
    hour of audio never sits in memory at once."""
    if not os.path.isfile(path):
        raise ValueError("no such file")
    cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-i", path,
           "-map", "0:a:0", "-ac", "1", "-ar", str(RATE), "-f", "f32le", "-"]
    child = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    parts = []
    buf = np.zeros(0)
    heard = 0
    while True:
        data = child.stdout.read(BLOCK_SAMPLES * 4)
        if data:
            heard += len(data) // 4
            buf = np.concatenate([buf, np.frombuffer(data[: len(data) // 4 * 4], dtype="<f4")])
        last = not data
        if last:
            count = (len(buf) - WIN) // HOP + 1 if len(buf) >= WIN else 0
            buf = np.pad(buf, (0, PITCH_WIN))
        else:
            count = (len(buf) - PITCH_WIN) // HOP + 1 if len(buf) >= PITCH_WIN else 0
        if count > 0:
            parts.append(block_features(buf, count))
            buf = buf[count * HOP:]
        if last:
            break
    error = child.stderr.read().decode("utf-8", "replace").strip()
    if child.wait() != 0:
        raise ValueError("decode: " + (error[:200] or "ffmpeg failed"))
    if heard < WIN or not parts:
        raise NoSpeech()
    return (np.concatenate([p[0] for p in parts]), np.concatenate([p[1] for p in parts]),
            np.concatenate([p[2] for p in parts]))


def speech_runs(energy):
    """(first frame, end frame) of each stretch of speech."""
    peak = np.percentile(energy, 99)
    floor = np.percentile(energy, 10)
    if peak < QUIET_DB:
        raise NoSpeech()
    threshold = max(floor + 10.0, peak - 35.0, QUIET_DB)
    speech = energy > threshold
    runs = []
    start = None
    for i, on in enumerate(np.append(speech, False)):
        if on and start is None:
            start = i
        elif not on and start is not None:
            runs.append([start, i])
            start = None
    merged = []
    for run in runs:
        if merged and run[0] - merged[-1][1] < INNER_PAUSE:
            merged[-1][1] = run[1]
        else:
            merged.append(run)
    runs = [r for r in merged if r[1] - r[0] >= SHORTEST_RUN]
    if sum(r[1] - r[0] for r in runs) < LEAST_SPEECH:
        raise NoSpeech()
    return runs


def windows_of(runs):
    out = []
    for first, end in runs:
        count = max(1, int(round((end - first) / WINDOW_FRAMES)))
        cuts = np.linspace(first, end, count + 1).astype(int)
        out.extend((int(a), int(b)) for a, b in zip(cuts[:-1], cuts[1:]) if b > a)
    return out


def prints(windows, logmel, pitch):
    shape = logmel - logmel.mean(axis=1, keepdims=True)  # loudness taken out
    shapes = np.array([shape[a:b].mean(axis=0) for a, b in windows])
    weights = np.array([b - a for a, b in windows], dtype=float)
    mean = (shapes * weights[:, None]).sum(axis=0) / weights.sum()
    tones = []
    for a, b in windows:
        voiced = pitch[a:b][pitch[a:b] > 0]
        tones.append(np.log2(np.median(voiced) / 150.0) if len(voiced) else 0.0)
    return np.hstack([SHAPE_WEIGHT * (shapes - mean), PITCH_WEIGHT * np.array(tones)[:, None]]), weights


def cosine(a, b):
    na, nb = np.linalg.norm(a), np.linalg.norm(b)
    if na == 0 or nb == 0:
        return 0.0
    return float(np.dot(a, b) / (na * nb))


def cluster(embeddings, weights):
    """Groups of windows whose prints lie within THRESHOLD of their group's
    centre. A first pass in time order puts each window with the nearest
    group close enough, or starts one; then the closest groups are joined
    while they are close enough. Linear in the windows, so an hour is quick."""
    groups, sums = [], []
    for k, e in enumerate(embeddings):
        best, pick = THRESHOLD, None
        for g, s in enumerate(sums):
            c = cosine(s, e)
            if c >= best:
                best, pick = c, g
        if pick is None:
            groups.append([k])
            sums.append(e * weights[k])
        else:
            groups[pick].append(k)
            sums[pick] = sums[pick] + e * weights[k]
    while len(groups) > 1:
        best, pair = -2.0, None
        for i in range(len(groups)):
            for j in range(i + 1, len(groups)):
                c = cosine(sums[i], sums[j])
                if c > best:
                    best, pair = c, (i, j)
        if best < THRESHOLD:
            break
        i, j = pair
        groups[i] += groups[j]
        sums[i] = sums[i] + sums[j]
        del groups[j], sums[j]
    centres = [s / weights[g].sum() for g, s in zip(groups, sums)]
    return groups, centres


def diarize(path):
    energy, logmel, pitch = features(path)
    windows = windows_of(speech_runs(energy))
    embeddings, weights = prints(windows, logmel, pitch)
    groups, centres = cluster(embeddings, weights)
    order = sorted(range(len(groups)), key=lambda g: min(groups[g]))
    ids = {}
    speakers = {}
    for n, g in enumerate(order, start=1):
        sid = "S%d" % n
        for k in groups[g]:
            ids[k] = sid
        speakers[sid] = {"embedding": [round(float(v), 4) for v in centres[g]],
                         "duration": round(float(weights[groups[g]].sum()) * FRAME_S, 2)}
    turns = []
    for k, (a, b) in enumerate(windows):
        start, end = a * HOP / RATE, (b * HOP + WIN) / RATE
        if turns and turns[-1]["speaker"] == ids[k] and start - turns[-1]["end"] < 1.0:
            turns[-1]["end"] = round(end, 2)
        else:
            turns.append({"speaker": ids[k], "start": round(start, 2), "end": round(end, 2)})
    return {"ok": True, "turns": turns, "speakers": speakers, "names": {}, "threshold": THRESHOLD}


LIBRARY_FILE = "voice-library.json"
SAME_VOICE = 0.8  # a speaker this close to a known voice is that voice
AGREE = 0.6  # sources learned together must be this close to their mean


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
        return value if isinstance(value, dict) else None
    except (OSError, ValueError):
        return None


def write_json(path, value):
    """Whole or not at all: a reader never sees half a file."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, separators=(",", ":"))
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def embedding(speaker):
    e = speaker.get("embedding") if isinstance(speaker, dict) else None
    if not isinstance(e, list) or not e or not all(isinstance(v, (int, float)) for v in e):
        return None
    return np.array(e, dtype=float)


def load_library(path):
    lib = read_json(path) or {}
    voices = {}
    for name, v in (lib.get("voices") or {}).items():
        e = embedding(v)
        if e is not None:
            voices[name] = {"embedding": e, "seconds": float(v.get("seconds", 1.0) or 1.0)}
    return voices


def save_library(path, voices):
    write_json(path, {"voices": {n: {"embedding": [round(float(x), 4) for x in v["embedding"]],
                                     "seconds": round(v["seconds"], 2)}
                                 for n, v in sorted(voices.items())}})


def learn(voices, name, e, seconds):
    seconds = max(float(seconds), 0.1)
    old = voices.get(name)
    if old is None or len(old["embedding"]) != len(e):
        voices[name] = {"embedding": e, "seconds": seconds}
        return
    total = old["seconds"] + seconds
    voices[name] = {"embedding": (old["embedding"] * old["seconds"] + e * seconds) / total, "seconds": total}


def closest(voices, e):
    best, pick = -2.0, None
    for name, v in voices.items():
        if len(v["embedding"]) == len(e):
            c = cosine(v["embedding"], e)
            if c > best:
                best, pick = c, name
    return pick, best


def name_speakers(answer, voices):
    """Names from the library for an answer's unnamed speakers."""
    names = answer.setdefault("names", {})
    for sid, speaker in (answer.get("speakers") or {}).items():
        e = embedding(speaker)
        if e is None or sid in names:
            continue
        name, score = closest(voices, e)
        if name is not None and score >= SAME_VOICE:
            names[sid] = name
    return answer


def day_files(cache_dir, day):
    if not day or "/" in day or not os.path.isdir(cache_dir):
        return []
    return sorted(os.path.join(cache_dir, f) for f in os.listdir(cache_dir)
                  if f.startswith(day) and f.endswith(".json"))


def confirm(name, cache_file, sid):
    answer = read_json(cache_file)
    speaker = (answer or {}).get("speakers", {}).get(sid)
    e = embedding(speaker)
    if not name.strip() or e is None:
        return {"ok": False, "error": "no such speaker"}
    lib_path = os.path.join(os.path.dirname(cache_file), LIBRARY_FILE)
    voices = load_library(lib_path)
    learn(voices, name, e, speaker.get("duration", 1.0))
    save_library(lib_path, voices)
    answer.setdefault("names", {})[sid] = name
    write_json(cache_file, answer)
    return {"ok": True}


def confirm_safe(name, cache_dir, srcs):
    prints = []
    for src in srcs:
        segment, _, sid = src.rpartition("/")
        if not segment.endswith(".aac") or "/" in segment:
            return {"ok": True, "learned": False, "why": "not a source: " + src}
        answer = read_json(os.path.join(cache_dir, segment[:-4] + ".json"))
        speaker = (answer or {}).get("speakers", {}).get(sid)
        e = embedding(speaker)
        if e is None:
            return {"ok": True, "learned": False, "why": "no voice heard for " + src}
        prints.append((e, float(speaker.get("duration", 1.0) or 1.0)))
    if not name.strip() or not prints:
        return {"ok": True, "learned": False, "why": "nothing to learn"}
    if len({len(e) for e, _ in prints}) != 1:
        return {"ok": True, "learned": False, "why": "the sources were heard differently"}
    mean = sum(e * w for e, w in prints) / sum(w for _, w in prints)
    if any(cosine(e, mean) < AGREE for e, _ in prints):
        return {"ok": True, "learned": False, "why": "the sources do not sound like one voice"}
    lib_path = os.path.join(cache_dir, LIBRARY_FILE)
    voices = load_library(lib_path)
    other, score = closest({n: v for n, v in voices.items() if n != name}, mean)
    if other is not None and score >= SAME_VOICE:
        return {"ok": True, "learned": False, "why": "this voice is already known as " + other}
    for e, w in prints:
        learn(voices, name, e, w)
    save_library(lib_path, voices)
    return {"ok": True, "learned": True, "why": "learned from %d source(s)" % len(prints)}


def strengthen_day(cache_dir, day):
    lib_path = os.path.join(cache_dir, LIBRARY_FILE)
    voices = load_library(lib_path)
    count = 0
    for path in day_files(cache_dir, day):
        answer = read_json(path) or {}
        for sid, name in (answer.get("names") or {}).items():
            speaker = (answer.get("speakers") or {}).get(sid)
            e = embedding(speaker)
            if name in voices and e is not None and cosine(voices[name]["embedding"], e) >= SAME_VOICE:
                learn(voices, name, e, speaker.get("duration", 1.0))
                count += 1
    if count:
        save_library(lib_path, voices)
    return {"ok": True, "strengthened": count}


def rename_day(cache_dir, day):
    voices = load_library(os.path.join(cache_dir, LIBRARY_FILE))
    count = 0
    for path in day_files(cache_dir, day):
        answer = read_json(path)
        if answer is None or answer.get("ok") is not True:
            continue
        before = dict(answer.get("names") or {})
        name_speakers(answer, voices)
        if answer["names"] != before:
            write_json(path, answer)
            count += 1
    return {"ok": True, "renamed": count}


def keep_mode(argv):
    mode = argv[1]
    if mode == "--confirm" and len(argv) == 5:
        return confirm(argv[2], argv[3], argv[4])
    if mode == "--confirm-safe" and len(argv) >= 4:
        return confirm_safe(argv[2], argv[3], argv[4:])
    if mode == "--strengthen-day" and len(argv) == 4:
        return strengthen_day(argv[2], argv[3])
    if mode == "--rename-day" and len(argv) == 4:
        return rename_day(argv[2], argv[3])
    return {"ok": False, "error": "usage: see local_diarize.py"}


def main(argv):
    if len(argv) >= 2 and argv[1].startswith("--"):
        try:
            answer = keep_mode(argv)
        except (OSError, ValueError) as e:
            answer = {"ok": False, "error": str(e)}
        print(json.dumps(answer, separators=(",", ":")))
        return 0
    if len(argv) != 2:
        print(json.dumps({"ok": False, "error": "usage: local_diarize.py <audio>"}))
        return 2
    try:
        answer = diarize(argv[1])
        library = os.environ.get("QUILLON_VOICE_LIBRARY")
        if library:
            name_speakers(answer, load_library(library))
    except NoSpeech:
        answer = {"ok": False, "error": "noSpeech"}
    except (OSError, ValueError, subprocess.SubprocessError) as e:
        answer = {"ok": False, "error": str(e)}
    print(json.dumps(answer, separators=(",", ":")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
