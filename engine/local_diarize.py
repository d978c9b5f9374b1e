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
outside one answer.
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


def main(argv):
    if len(argv) != 2:
        print(json.dumps({"ok": False, "error": "usage: local_diarize.py <audio>"}))
        return 2
    try:
        answer = diarize(argv[1])
    except NoSpeech:
        answer = {"ok": False, "error": "noSpeech"}
    except (OSError, ValueError, subprocess.SubprocessError) as e:
        answer = {"ok": False, "error": str(e)}
    print(json.dumps(answer, separators=(",", ":")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
