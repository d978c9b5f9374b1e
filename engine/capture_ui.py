#!/usr/bin/env python3
"""Writes the console page (or, with --menu, the status menu page) to the path given.

usage: capture_ui.py [--menu] <output.html>

The page talks to the application only by navigating to ktrcap://<command>?<query>;
the application calls the page functions defined below (setState, setMenuState,
showRecorder, showSettings, showAbout, showHelp, menuOpen, feedLevel,
contactsCandidates). Every function is safe to call at any time.
"""
import os
import sys
import tempfile

STYLE = """
:root { color-scheme: dark; --bg: #101215; --fg: #e8eaed; --dim: #9aa0a6; --accent: #e8a33d; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg);
       font: 14px/1.4 "DejaVu Sans", system-ui, sans-serif; display: flex; min-height: 100vh; }
#rail { width: 150px; padding: 12px 8px; border-right: 1px solid #23262b; }
#rail a { display: block; padding: 6px 10px; border-radius: 6px; color: var(--dim); text-decoration: none; }
#rail a.on { background: #23262b; color: var(--fg); }
body.embedded #rail { display: none; }
main { flex: 1; padding: 20px 24px; }
.view { display: none; }
.view.on { display: block; }
h1 { font-size: 20px; margin: 0 0 12px; }
#status { font-size: 16px; margin-bottom: 14px; }
#status.rec { color: var(--accent); }
.btn { display: inline-block; padding: 8px 14px; margin: 0 8px 8px 0; border-radius: 8px;
       background: var(--accent); color: #101215; text-decoration: none; font-weight: 600; }
.btn.quiet { background: #23262b; color: var(--fg); }
.btn.stop { background: #23262b; color: var(--accent); box-shadow: inset 0 0 0 1px var(--accent); }
#transcript { white-space: pre-wrap; color: var(--dim); margin-top: 12px; }
table { border-collapse: collapse; }
td { padding: 3px 10px 3px 0; color: var(--dim); }
td.k { color: var(--fg); }
#meter { height: 6px; background: #23262b; border-radius: 3px; margin: 10px 0; }
#meter div { height: 6px; width: 0; background: var(--accent); border-radius: 3px; }
.back { display: inline-block; margin-bottom: 10px; color: var(--dim); text-decoration: none; }
.back:hover { color: var(--fg); }
.switch { display: flex; align-items: flex-start; gap: 12px; padding: 10px 0; border-bottom: 1px solid #23262b;
          cursor: pointer; }
.switch input { appearance: none; flex: none; width: 38px; height: 22px; margin: 0; border-radius: 11px;
                background: #3a3e45; position: relative; cursor: pointer; }
.switch input::after { content: ""; position: absolute; top: 3px; left: 3px; width: 16px; height: 16px;
                       border-radius: 8px; background: var(--fg); }
.switch input:checked { background: var(--accent); }
.switch input:checked::after { left: 19px; background: #101215; }
.switch .name { color: var(--fg); }
.switch .hint { display: block; color: var(--dim); font-size: 12px; }
"""

CONSOLE_BODY = """
<nav id="rail">
  <a href="#" data-page="recorder">Recorder</a>
  <a href="#" data-page="diary">Diary</a>
  <a href="#" data-page="recap">Recap</a>
  <a href="#" data-page="topics">Topics</a>
  <a href="#" data-page="people">People</a>
  <a href="#" data-page="ask">Ask</a>
  <a href="#" data-page="models">Models</a>
  <a href="#" data-page="privacy">Privacy</a>
  <a href="#" data-page="help">Help</a>
  <a href="#" data-page="settings">Settings</a>
</nav>
<main>
  <section class="view on" id="view-recorder">
    <h1>Quillon</h1>
    <div id="status">Starting…</div>
    <a class="btn" id="btn-start" href="ktrcap://start">Start recording</a>
    <a class="btn quiet" id="btn-pause" href="ktrcap://menu-pause">Pause captures</a>
    <a class="btn quiet" id="btn-folder" href="ktrcap://open-folder">Recordings folder</a>
    <a class="btn quiet" id="btn-settings" href="ktrcap://menu-open?view=settings">Settings</a>
    <div id="meter"><div></div></div>
    <div id="notice"></div>
    <div id="transcript"></div>
  </section>
  <section class="view" id="view-diary">BACK<h1>Diary</h1><div id="diary"></div></section>
  <section class="view" id="view-recap">BACK<h1>Recap</h1></section>
  <section class="view" id="view-topics">BACK<h1>Topics</h1></section>
  <section class="view" id="view-people">BACK<h1>People</h1></section>
  <section class="view" id="view-ask">BACK<h1>Ask</h1></section>
  <section class="view" id="view-models">BACK<h1>Models</h1></section>
  <section class="view" id="view-privacy">BACK<h1>Privacy</h1></section>
  <section class="view" id="view-help">BACK<h1>Help</h1>
    <p>Quillon keeps a private record of your spoken day.</p></section>
  <section class="view" id="view-settings">BACK<h1>Settings</h1>
    <label class="switch"><input type="checkbox" id="sw-alwaysOn" data-key="alwaysOn">
      <span><span class="name">Always On</span>
      <span class="hint">Record all day through the microphone, start at login, and keep a week.</span></span></label>
    <label class="switch"><input type="checkbox" id="sw-mic" data-key="mic">
      <span><span class="name">Microphone</span>
      <span class="hint">Record your own voice from the default input.</span></span></label>
    <label class="switch"><input type="checkbox" id="sw-systemAudioEnabled" data-key="systemAudioEnabled">
      <span><span class="name">System audio</span>
      <span class="hint">Record what this computer plays, so calls keep both sides. Off for a day at most.</span></span>
    </label>
    <label class="switch"><input type="checkbox" id="sw-transcribeEnabled" data-key="transcribeEnabled">
      <span><span class="name">Transcription</span>
      <span class="hint">Write down what is said while it is said.</span></span></label>
    <table>
      <tr><td class="k">Recordings folder</td><td id="set-outputDir"></td></tr>
      <tr><td class="k">Recording shortcut</td><td id="set-recShortcut"></td>
          <td><a class="btn quiet" href="ktrcap://resetshortcut">Reset</a></td></tr>
      <tr><td class="k">Show in</td><td>
          <a class="btn quiet" href="ktrcap://set?key=appPresence&amp;val=0">Tray</a>
          <a class="btn quiet" href="ktrcap://set?key=appPresence&amp;val=1">Taskbar only</a></td></tr>
    </table>
    <p><a class="btn quiet" href="ktrcap://organize-now">Organise now</a></p>
  </section>
  <section class="view" id="view-about">BACK<h1>About Quillon</h1><div id="about-version"></div></section>
</main>
""".replace("BACK", '<a class="back" href="ktrcap://menu-open?view=recorder">← Recorder</a>')

CONSOLE_SCRIPT = r"""
(function () {
  var state = {};
  var SWITCHES = ["alwaysOn", "mic", "systemAudioEnabled", "transcribeEnabled"];
  function $(id) { return document.getElementById(id); }
  function text(id, value) { var e = $(id); if (e) e.textContent = value == null ? "" : String(value); }
  function show(page) {
    var views = document.querySelectorAll(".view");
    for (var i = 0; i < views.length; i++) views[i].classList.toggle("on", views[i].id === "view-" + page);
    var links = document.querySelectorAll("#rail a");
    for (var j = 0; j < links.length; j++) links[j].classList.toggle("on", links[j].dataset.page === page);
  }
  // "Listening", "Listening for 5 min", "Listening for 1 h 1 min", as the tray's tooltip.
  function listening(startedAt) {
    var minutes = startedAt ? Math.floor((Date.now() - startedAt) / 60000) : 0;
    if (minutes <= 0) return "Listening";
    if (minutes < 60) return "Listening for " + minutes + " min";
    return "Listening for " + Math.floor(minutes / 60) + " h " + (minutes % 60) + " min";
  }
  // The stored shortcut ("cmd+shift+r") as this desktop names its keys.
  var KEY_NAMES = {cmd: "Super", command: "Super", "\u2318": "Super", shift: "Shift", "\u21e7": "Shift",
                   opt: "Alt", option: "Alt", alt: "Alt", "\u2325": "Alt", ctrl: "Ctrl", control: "Ctrl",
                   "\u2303": "Ctrl", "return": "Return", enter: "Return", space: "Space", tab: "Tab"};
  function keyNames(combo) {
    if (!combo) return "";
    if (String(combo).toLowerCase() === "none") return "None";
    return String(combo).toLowerCase().split("+").map(function (p) { return p.trim(); })
        .filter(Boolean).map(function (p) { return KEY_NAMES[p] || p.toUpperCase(); }).join("+");
  }
  function button(id, label, href) {
    var b = $(id);
    if (!b) return;
    b.textContent = label;
    b.setAttribute("href", href);
  }
  window.setState = function (s) {
    if (!s || typeof s !== "object") return;
    state = s;
    var st = $("status");
    if (s.recording) {
      st.textContent = listening(s.startedAt);
      st.className = "rec";
    } else {
      st.textContent = s.paused ? "Capture paused" : (s.autofollow ? "Waiting for a call" : "Ready to listen");
      st.className = "";
      window.feedLevel(0);
    }
    if (s.recording) button("btn-start", "Stop recording", "ktrcap://stop");
    else button("btn-start", "Start recording", "ktrcap://start");
    $("btn-start").classList.toggle("stop", !!s.recording);
    button("btn-pause", s.paused ? "Resume captures" : "Pause captures", "ktrcap://menu-pause");
    for (var i = 0; i < SWITCHES.length; i++) {
      var sw = $("sw-" + SWITCHES[i]);
      if (sw) sw.checked = !!s[SWITCHES[i]];
    }
    text("notice", s.captureNotice);
    text("transcript", (s.transcript || "") + (s.transcriptLive ? " " + s.transcriptLive : ""));
    text("set-outputDir", s.outputDir);
    text("set-recShortcut", keyNames(s.recShortcut));
    text("about-version", s.version ? "Version " + s.version : "");
    if (s.diary && typeof s.diary === "object") text("diary", JSON.stringify(s.diary));
  };
  window.setMenuState = function (s) { window.setState(s); };
  window.showRecorder = function () { show("recorder"); };
  window.showSettings = function () { show("settings"); };
  window.showAbout = function () { show("about"); };
  window.showHelp = function () { show("help"); };
  window.menuOpen = function (page) { if ($("view-" + page)) show(page); };
  window.feedLevel = function (level) {
    var bar = document.querySelector("#meter div");
    if (bar) bar.style.width = Math.round(Math.max(0, Math.min(1, +level || 0)) * 100) + "%";
  };
  window.contactsCandidates = function () {};
  document.addEventListener("click", function (e) {
    var a = e.target.closest && e.target.closest("#rail a");
    if (a) { e.preventDefault(); show(a.dataset.page); }
  });
})();
"""

MENU_STYLE = """
body.menu { display: block; min-height: 0; font-size: 13px; background: transparent; }
body.menu.light { color-scheme: light; --bg: #efeadf; --fg: #1c1e21; --dim: #5f6368; }
body.menu.light .btn.quiet { background: #dcd6c8; }
body.menu.light .switch { border-bottom-color: #d6d0c2; }
body.menu.light .switch input:not(:checked) { background: #c9c3b6; }
body.menu main { padding: 12px 14px; }
.m-head { display: flex; align-items: baseline; justify-content: space-between; }
#m-status { font-size: 15px; font-weight: 600; }
#m-status.rec { color: var(--accent); }
#m-context, #m-partial, #m-foot, .m-note { color: var(--dim); font-size: 12px; }
#m-partial { font-style: italic; }
.m-section { margin-top: 10px; }
.m-section h2 { font-size: 11px; text-transform: uppercase; letter-spacing: .04em; color: var(--dim); margin: 0 0 4px; }
.m-list { list-style: none; margin: 0; padding: 0; max-height: 120px; overflow: hidden; }
.m-list li { padding: 2px 0; }
.m-list .at { color: var(--dim); margin-right: 6px; }
.m-row { display: flex; flex-wrap: wrap; gap: 6px; margin-top: 10px; }
.m-row .btn { margin: 0; padding: 6px 10px; font-size: 12px; }
.switch { padding: 6px 0; }
.hidden { display: none; }
"""

MENU_BODY = """
<main>
  <div class="m-head"><div id="m-status">Quillon</div><div id="m-today" class="m-note"></div></div>
  <div id="m-context"></div>
  <div id="m-partial"></div>
  <div id="m-offrecord" class="m-note hidden"></div>
  <div id="m-forgot" class="m-note hidden"></div>
  <div id="m-cloud" class="m-note hidden"></div>
  <div class="m-row">
    <a class="btn" id="m-start" href="ktrcap://start">Start recording</a>
    <a class="btn quiet" id="m-pause" href="ktrcap://menu-pause">Pause</a>
    <a class="btn quiet" href="ktrcap://menu-open?view=listen">Open Quillon</a>
    <a class="btn quiet" href="ktrcap://open-folder">Recordings</a>
  </div>
  <div class="m-section"><h2>Heard</h2><ul class="m-list" id="m-live"></ul></div>
  <div class="m-section" id="m-remember-box"><h2>Remember</h2><ul class="m-list" id="m-remember"></ul></div>
  <div class="m-section" id="m-recent-box"><h2>Recent</h2><ul class="m-list" id="m-recent"></ul></div>
  <label class="switch"><input type="checkbox" id="m-sw-alwaysOn" data-key="alwaysOn">
    <span class="name">Always On</span></label>
  <label class="switch"><input type="checkbox" id="m-sw-mic" data-key="mic"><span class="name">Microphone</span></label>
  <label class="switch"><input type="checkbox" id="m-sw-systemAudio" data-key="systemAudioEnabled">
    <span class="name">System audio</span></label>
  <div id="m-foot"></div>
</main>
"""

MENU_SCRIPT = r"""
(function () {
  var state = {};
  function $(id) { return document.getElementById(id); }
  function text(id, value) { var e = $(id); if (e) e.textContent = value == null ? "" : String(value); }
  function shown(id, on) { var e = $(id); if (e) e.classList.toggle("hidden", !on); }
  // "4:07" or "1:02:09", as the floating timer shows it.
  function elapsed(startedAt) {
    var s = startedAt ? Math.max(0, Math.floor((Date.now() - startedAt) / 1000)) : 0;
    function two(n) { return (n < 10 ? "0" : "") + n; }
    if (s < 3600) return Math.floor(s / 60) + ":" + two(s % 60);
    return Math.floor(s / 3600) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60);
  }
  function status(s) {
    var st = $("m-status");
    if (s.recording) {
      st.textContent = "Listening" + (s.startedAt ? " · " + elapsed(s.startedAt) : "");
      st.className = "rec";
    } else {
      st.textContent = s.paused ? "Capture paused" : (s.lockedPause ? "Paused while locked" : "Ready to listen");
      st.className = "";
    }
  }
  function list(id, items, line) {
    var ul = $(id);
    if (!ul) return;
    ul.textContent = "";
    (items || []).forEach(function (item) {
      var li = document.createElement("li");
      var parts = line(item);
      if (parts[0]) {
        var at = document.createElement("span");
        at.className = "at";
        at.textContent = parts[0];
        li.appendChild(at);
      }
      li.appendChild(document.createTextNode(parts[1]));
      ul.appendChild(li);
    });
  }
  window.setMenuState = function (s) {
    if (!s || typeof s !== "object") return;
    state = s;
    status(s);
    text("m-context", s.context);
    text("m-partial", s.partial);
    text("m-offrecord", s.offRecordSince ? "Off the record since " + s.offRecordSince : "");
    shown("m-offrecord", !!s.offRecordSince);
    text("m-forgot", s.forgot);
    shown("m-forgot", !!s.forgot);
    text("m-cloud", s.cloud);
    shown("m-cloud", !!s.cloud);
    var t = s.today;
    text("m-today", t ? t.conversations + " talks · " + t.minutes + " min" : "");
    list("m-live", s.live, function (l) { return [l.at, (l.who ? l.who + ": " : "") + l.text]; });
    list("m-remember", s.remember, function (n) { return [n.when, n.text]; });
    shown("m-remember-box", (s.remember || []).length > 0);
    list("m-recent", s.recent, function (r) { return [r.when, r.title || r.name]; });
    shown("m-recent-box", (s.recent || []).length > 0);
    var start = $("m-start");
    start.textContent = s.recording ? "Stop recording" : "Start recording";
    start.setAttribute("href", s.recording ? "ktrcap://stop" : "ktrcap://start");
    text("m-pause", s.paused ? "Resume" : "Pause");
    $("m-sw-alwaysOn").checked = !!s.alwaysOn;
    $("m-sw-mic").checked = !!s.mic;
    $("m-sw-systemAudio").checked = !!s.systemAudio;
    text("m-foot", [s.hotkey ? "Record: " + s.hotkey : "", s.diskFree].filter(Boolean).join(" · "));
  };
  window.setMenuAppearance = function (mode) { document.body.classList.toggle("light", mode === "light"); };
  // The running time moves on between pushes.
  setInterval(function () { if (state.recording) status(state); }, 1000);
})();
"""


# Both pages: a switch sends its new value; the next state shows what the application made of it.
SWITCH_SCRIPT = r"""
document.addEventListener("change", function (e) {
  var key = e.target && e.target.dataset && e.target.dataset.key;
  if (!key) return;
  var on = e.target.checked;
  e.target.checked = !on;
  window.location.href = "ktrcap://set?key=" + encodeURIComponent(key) + "&val=" + (on ? "1" : "0");
});
"""


def page(menu):
    body, script = (MENU_BODY, MENU_SCRIPT) if menu else (CONSOLE_BODY, CONSOLE_SCRIPT)
    style = STYLE + (MENU_STYLE if menu else "")
    return ("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Quillon</title>"
            "<style>" + style + "</style></head><body" + (' class="menu"' if menu else "") + ">" + body +
            "<script>" + script + SWITCH_SCRIPT + "</script></body></html>\n")


def write_private(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".capture_ui-", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o600)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def main(argv):
    args = argv[1:]
    menu = False
    if args and args[0] == "--menu":
        menu = True
        args = args[1:]
    if len(args) != 1:
        sys.stderr.write("usage: capture_ui.py [--menu] <output.html>\n")
        return 2
    write_private(args[0], page(menu))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
