#!/usr/bin/env python3
"""Loopback stand-in for the two model APIs the agents talk to.

  agent-model-standin.py <port file> <ledger file>

Serves the Responses API (`POST .../responses`, for the Codex CLI through a
custom model provider) and the Messages API (`POST /v1/messages`, for Claude
Code through ANTHROPIC_BASE_URL), both as server-sent events, on 127.0.0.1 at
a port of the kernel's choosing, which it writes to the port file once it
listens. Every model reply gets token counts of its own, from a counter per
API, and is appended to the ledger as one JSON line: what was served, to
which session, for which model. Any other request is answered 404 and
recorded too, so the test can see that nothing else was asked of it.
"""
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT_FILE, LEDGER_FILE = sys.argv[1], sys.argv[2]
ledger_lock = threading.Lock()
served = {"responses": 0, "messages": 0}


def record(entry):
    with ledger_lock:
        with open(LEDGER_FILE, "a") as ledger:
            ledger.write(json.dumps(entry) + "\n")


def next_index(api):
    with ledger_lock:
        served[api] += 1
        return served[api]


def sse(events):
    return b"".join(
        b"event: " + name.encode() + b"\ndata: " + json.dumps(data).encode() + b"\n\n" for name, data in events
    )


def responses_reply(request, headers):
    n = next_index("responses")
    # Counts no two replies share, cached below input and reasoning below
    # output, as the real API gives them.
    usage = {
        "input_tokens": 4000 + 1017 * n,
        "input_tokens_details": {"cached_tokens": 1500 + 100 * n},
        "output_tokens": 300 + 11 * n,
        "output_tokens_details": {"reasoning_tokens": 40 + 3 * n},
    }
    usage["total_tokens"] = usage["input_tokens"] + usage["output_tokens"]
    response_id = "resp_standin_%d" % n
    record({
        "api": "responses",
        "id": response_id,
        "session": headers.get("session-id"),
        "model": request.get("model"),
        "serviceTier": request.get("service_tier"),
        "input": usage["input_tokens"],
        "cached": usage["input_tokens_details"]["cached_tokens"],
        "cacheWrite": 0,
        "output": usage["output_tokens"],
        "reasoning": usage["output_tokens_details"]["reasoning_tokens"],
        "total": usage["total_tokens"],
    })
    item = {
        "type": "message",
        "id": "msg_standin_%d" % n,
        "role": "assistant",
        "status": "completed",
        "content": [{"type": "output_text", "text": "Reply %d." % n, "annotations": []}],
    }
    return sse([
        ("response.created", {"type": "response.created", "response": {"id": response_id}}),
        ("response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": item}),
        ("response.completed", {"type": "response.completed", "response": {"id": response_id, "usage": usage}}),
    ])


def messages_reply(request, headers):
    n = next_index("messages")
    model = request.get("model")
    message_id = "msg_standin_%d" % n
    one_hour = 100 * n
    cache_write = 2000 + 300 * n
    start_usage = {
        "input_tokens": 3 + n,
        "cache_read_input_tokens": 10000 + 1000 * n,
        "cache_creation_input_tokens": cache_write,
        "cache_creation": {"ephemeral_5m_input_tokens": cache_write - one_hour, "ephemeral_1h_input_tokens": one_hour},
        "output_tokens": 1,
    }
    output = 200 + 7 * n
    record({
        "api": "messages",
        "id": message_id,
        "session": headers.get("x-claude-code-session-id"),
        "model": model,
        "input": start_usage["input_tokens"],
        "cached": start_usage["cache_read_input_tokens"],
        "cacheWrite": cache_write,
        "cacheWrite1h": one_hour,
        "output": output,
    })
    return sse([
        ("message_start", {"type": "message_start", "message": {
            "id": message_id, "type": "message", "role": "assistant", "model": model, "content": [],
            "stop_reason": None, "stop_sequence": None, "usage": start_usage}}),
        ("content_block_start", {"type": "content_block_start", "index": 0,
                                 "content_block": {"type": "text", "text": ""}}),
        ("content_block_delta", {"type": "content_block_delta", "index": 0,
                                 "delta": {"type": "text_delta", "text": "Reply %d." % n}}),
        ("content_block_stop", {"type": "content_block_stop", "index": 0}),
        ("message_delta", {"type": "message_delta", "delta": {"stop_reason": "end_turn", "stop_sequence": None},
                           "usage": {"output_tokens": output}}),
        ("message_stop", {"type": "message_stop"}),
    ])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.other()

    def do_POST(self):
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length) if length else b""
        try:
            request = json.loads(body)
        except ValueError:
            request = None
        path = self.path.split("?", 1)[0]
        if isinstance(request, dict) and request.get("stream") and path.endswith("/responses"):
            self.reply(200, responses_reply(request, self.headers), "text/event-stream")
        elif isinstance(request, dict) and request.get("stream") and path == "/v1/messages":
            self.reply(200, messages_reply(request, self.headers), "text/event-stream")
        else:
            self.other()

    def other(self):
        record({"api": "other", "method": self.command, "path": self.path})
        self.reply(404, b'{"error": "not served here"}', "application/json")

    def reply(self, status, payload, content_type):
        self.send_response(status)
        self.send_header("content-type", content_type)
        self.send_header("content-length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
# Written whole under another name first, so a reader never sees half a port.
with open(PORT_FILE + ".tmp", "w") as port:
    port.write(str(server.server_address[1]))
os.replace(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
