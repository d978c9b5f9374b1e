#!/usr/bin/env python3
"""A tiny OpenAI-compatible chat server on 127.0.0.1 for the Remember doors.

Usage: fake_chat_server.py <answer json>
Prints its port on the first line, then answers GET <base>/models and every
POST <base>/chat/completions with the given answer as the message content.
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

ANSWER = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    def _send(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.endswith("/models"):
            self._send(200, {"data": [{"id": "test"}]})
        else:
            self._send(404, {})

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path.endswith("/chat/completions"):
            self._send(200, {"choices": [{"index": 0, "message": {"role": "assistant", "content": ANSWER}}]})
        else:
            self._send(404, {})

    def log_message(self, *args):
        pass


server = HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
