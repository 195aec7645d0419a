"""The command bridge in the real window: who may call the page commands, over which
channel, and what each call answers."""
import json
import os
import stat
import time

from harness import REMOTE_PAGE, DesktopTestCase, PageServer, RemotePage, main, wait_until

NO_ANSWER = "__no_answer__"


class BridgeTestCase(DesktopTestCase):
    def open_remote(self, path="/", port=18181, host="127.0.0.1", extra="", env=None, server=None):
        if server is None:
            server = PageServer({}, port=port)
            self.addCleanup(server.close)
        server.pages[path.split("?")[0].split("#")[0]] = REMOTE_PAGE % {"port": server.port, "extra": extra}
        address = f"http://{host}:{server.port}{path}"
        environment = {"KORVEL_CLOUD_URL": address}
        environment.update(env or {})
        self.shell = self.start_shell("--cloud", env=environment)
        server.wait_report(lambda r: "ready" in r)
        return RemotePage(server), server

    def close_window(self):
        self.desktop.run(["wmctrl", "-c", "KORVEL"])

    @staticmethod
    def bounded(js, seconds=2):
        """Runs js, answering NO_ANSWER when it has not settled after some seconds."""
        return (f"return await Promise.race([(async function () {{ {js} }})(), "
                f"new Promise(function (r) {{ setTimeout(function () {{ r({json.dumps(NO_ANSWER)}); }}, {seconds * 1000}); }})]);")


class BackendPageTest(BridgeTestCase):
    def test_the_backend_address_gets_the_six_commands_and_their_answers(self):
        page, _ = self.open_remote("/")
        cases = [
            (("update_progress", None), (True, {"downloaded": 0, "total": 0})),
            (("focus_window", None), (True, None)),
            (("set_print_dialog_active", {"active": False}), (True, None)),
            (("set_print_dialog_active", {"active": "true"}),
             (False, "invalid args `active` for command `set_print_dialog_active`: invalid type: string \"true\", expected a boolean")),
            (("set_print_dialog_active", {"active": 1}),
             (False, "invalid args `active` for command `set_print_dialog_active`: invalid type: integer `1`, expected a boolean")),
            (("open_external", {}),
             (False, "invalid args `url` for command `open_external`: command open_external missing required key url")),
            (("open_external", {"url": "http://korvel.example/"}), (False, "not_allowed")),
            (("Update_progress", None), (False, "Command Update_progress not allowed by ACL")),
            (("update_progress ", None), (False, "Command update_progress  not allowed by ACL")),
            (("update", None), (False, "Command update not allowed by ACL")),
            (("", None), (False, "Command  not allowed by ACL")),
            (("window|title", None), (False, "Command window|title not allowed by ACL")),
            (("process|exit", None), (False, "Command process|exit not allowed by ACL")),
        ]
        for (command, args), expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(page.invoke(command, args), expected)

    def test_the_progress_answer_is_compact_json_in_key_order(self):
        page, _ = self.open_remote("/")
        ok, text = page.run("""
            return await new Promise(function (resolve) {
              var probe = window.__KORVEL__.invoke('update_progress');
              probe.then(function (v) { resolve(JSON.stringify(v)); });
            });""")
        self.assertEqual((ok, text), (True, '{"downloaded":0,"total":0}'))
        ok, value = page.invoke("update_progress")
        self.assertEqual(value, {"downloaded": 0, "total": 0})
        self.assertEqual(list(value), ["downloaded", "total"])

    def test_a_deep_path_with_query_and_fragment_is_admitted_on_both_channels(self):
        page, _ = self.open_remote("/erp/sales/orders?id=7&tab=lines#top")
        self.assertEqual(page.invoke("update_progress"), (True, {"downloaded": 0, "total": 0}))
        self.assertEqual(page.invoke("update_progress", channel="message"), (True, {"downloaded": 0, "total": 0}))
        self.assertEqual(page.invoke("open_external", {}, channel="message"),
                         (False, "invalid args `url` for command `open_external`: command open_external missing required key url"))
        self.assertEqual(page.invoke("nope", channel="message"), (False, "Command nope not allowed by ACL"))

    def test_a_forged_invoke_key_gets_no_answer_on_either_channel(self):
        page, _ = self.open_remote("/")
        ok, value = page.run(self.bounded("""
            var r = await fetch('ipc://localhost/update_progress', {method: 'POST', body: '{}',
                headers: {'Content-Type': 'application/json', 'X-Korvel-Key': 'forged'}});
            return r.status;"""))
        self.assertEqual((ok, value), (True, NO_ANSWER))
        ok, value = page.run(self.bounded("""
            window.dispatchEvent(new CustomEvent('korvel-call', {cancelable: true, detail: JSON.stringify(
                {id: 99, key: 'forged', cmd: 'update_progress', args: '{}'})}));
            await new Promise(function (r) { setTimeout(r, 5000); });"""))
        self.assertEqual((ok, value), (True, NO_ANSWER))
        self.assertIn("wrong invoke key", self.shell.stderr())

    def test_the_request_channel_gives_the_same_answers(self):
        page, _ = self.open_remote("/erp/orders?id=7#lines")
        cases = [
            (("update_progress", None), (True, {"downloaded": 0, "total": 0})),
            (("set_print_dialog_active", {"active": False}), (True, None)),
            (("set_print_dialog_active", {"active": "true"}),
             (False, "invalid args `active` for command `set_print_dialog_active`: invalid type: string \"true\", expected a boolean")),
            (("open_external", {}),
             (False, "invalid args `url` for command `open_external`: command open_external missing required key url")),
            (("Update_progress", None), (False, "Command Update_progress not allowed by ACL")),
            (("window|title", None), (False, "Command window|title not allowed by ACL")),
        ]
        for (command, args), expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(page.invoke(command, args, channel="request"), expected)

    def test_a_call_event_with_a_forged_invoke_key_gets_no_answer(self):
        page, _ = self.open_remote("/")
        ok, value = page.run(self.bounded("""
            var answers = 0;
            window.addEventListener('korvel-answer', function () { answers++; });
            window.dispatchEvent(new CustomEvent('korvel-call', {cancelable: true, detail: JSON.stringify(
                {id: 99, key: 'forged', cmd: 'set_print_dialog_active', args: '{"active":true}'})}));
            await new Promise(function (r) { setTimeout(r, 1000); });
            return answers;""", seconds=5))
        self.assertEqual((ok, value), (True, 0))
        wait_until(lambda: "dropped a page call on the message channel: wrong invoke key" in self.shell.stderr(),
                   what="the dropped call's line")
        # Had the call been carried out, the print guard would keep the window open.
        self.close_window()
        self.assertEqual(self.shell.wait(), 0, self.shell.stderr())

    def test_no_cors_requests_and_requests_without_the_bridge_headers_reach_no_command(self):
        page, _ = self.open_remote("/")
        page.run("""
            await fetch('ipc://localhost/set_print_dialog_active', {method: 'POST', mode: 'no-cors',
                body: '{"active":true}'}).catch(function () {});
            await fetch('ipc://localhost/set_print_dialog_active', {method: 'POST',
                body: '{"active":true}', headers: {'Content-Type': 'text/plain'}}).catch(function () {});
            var img = new Image(); img.src = 'ipc://localhost/set_print_dialog_active';
            await new Promise(function (r) { setTimeout(r, 300); });
            return true;""")
        # Had any of them set the print guard, the window would refuse to close.
        self.close_window()
        self.assertEqual(self.shell.wait(), 0, self.shell.stderr())

    def test_alert_shows_nothing_and_confirm_is_a_rejected_promise(self):
        page, _ = self.open_remote("/")
        ok, value = page.run("""
            var start = Date.now();
            window.alert('hello');
            var elapsed = Date.now() - start;
            var answer = window.confirm('sure?');
            var isPromise = answer instanceof Promise;
            var failure = await answer.then(function () { return 'resolved'; }, function (e) { return e; });
            return {elapsed: elapsed, isPromise: isPromise, failure: failure};""")
        self.assertTrue(ok, value)
        self.assertLess(value["elapsed"], 1000)
        self.assertTrue(value["isPromise"])
        self.assertEqual(value["failure"], "Command dialog|message not allowed by ACL")
        self.assertEqual([t for _, t in self.desktop.windows()], ["KORVEL"])

    def test_focus_window_restores_a_minimised_window(self):
        page, _ = self.open_remote("/")
        window = self.desktop.find_window("KORVEL")
        self.desktop.run(["xdotool", "windowminimize", "--sync", window])
        wait_until(lambda: "HIDDEN" in self.desktop.net_wm_state(window), what="a minimised window")
        self.assertEqual(page.invoke("focus_window"), (True, None))
        wait_until(lambda: "HIDDEN" not in self.desktop.net_wm_state(window), what="the window restored")
        active = wait_until(lambda: self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip(), what="an active window")
        self.assertEqual(int(active), int(window, 16))


def answer(text):
    """A failure text as the request channel sends it: JSON, non-ASCII left as it is."""
    return json.dumps(text, ensure_ascii=False)


# The page learns its own key from the call event the page script dispatches at it.
LEARN_KEY = """
var key = await new Promise(function (resolve) {
  window.addEventListener('korvel-call', function (e) { resolve(JSON.parse(e.detail).key); });
  window.__KORVEL__.invoke('update_progress', {}, {channel: 'message'});
});
"""


# Every kind of body a page's fetch can send, each built by a function of the page.
BODY_KINDS = {
    "string": "function () { return '{}'; }",
    "ArrayBuffer": "function () { return new Uint8Array([0x7b, 0x7d]).buffer; }",
    "typed array": "function () { return new Uint8Array([0x7b, 0x7d]); }",
    "Blob": "function () { return new Blob(['{}']); }",
    "File": "function () { return new File(['{}'], 'args.json', {type: 'application/json'}); }",
    "FormData": "function () { var f = new FormData(); f.append('a', '{}'); return f; }",
    "FormData with a file": "function () { var f = new FormData(); f.append('a', new Blob(['{}']), 'a.json'); return f; }",
    "URLSearchParams": "function () { return new URLSearchParams('a=%7B%7D'); }",
    "ReadableStream": """function () { return new ReadableStream({start: function (c) {
        c.enqueue(new Uint8Array([0x7b, 0x7d])); c.close(); }}); }""",
}

# The headers of each way a call with such a body can come: as the bridge's own calls carry
# their arguments, with the key but no arguments, and with the key alone (so the body's own
# type, if any, is its Content-Type).
CALL_HEADERS = {
    "arguments": "{'Content-Type': 'application/json', 'X-Korvel-Key': key, 'X-Korvel-Args': '%7B%7D'}",
    "body only": "{'Content-Type': 'application/json', 'X-Korvel-Key': key}",
    "key only": "{'X-Korvel-Key': key}",
}


class BodyKindsTest(BridgeTestCase):
    """No body a page can build ends the shell: each call is answered from its arguments,
    or refused, whatever its body."""

    def send(self, page, kind):
        """The calls with one kind of body, each way; {way: [status, text]} of the answers."""
        heads = "{" + ", ".join(f"{json.dumps(k)}: function (key) {{ return {v}; }}" for k, v in CALL_HEADERS.items()) + "}"
        ok, results = page.run(LEARN_KEY + f"""
            var body = {BODY_KINDS[kind]}, heads = {heads}, results = {{}};
            for (var head in heads) {{
              try {{
                var r = await fetch('ipc://localhost/update_progress', {{method: 'POST', body: body(),
                    headers: heads[head](key), duplex: 'half'}});
                results[head] = [r.status, await r.text()];
              }} catch (e) {{ results[head] = 'fetch failed: ' + e.name; }}
            }}
            return results;""", timeout=10)
        self.assertTrue(ok, results)
        return results

    def test_every_body_kind_from_an_admitted_and_from_a_refused_page(self):
        bridge_only = [400, "the request channel takes JSON calls of the bridge only"]
        for host, admitted in (("127.0.0.1", True), ("localhost", False)):
            answered = [200, '{"downloaded":0,"total":0}'] if admitted else \
                [400, answer("Command update_progress not allowed by ACL")]
            page, _ = self.open_remote("/", host=host, port=18181 if admitted else 0)
            for kind in BODY_KINDS:
                with self.subTest(host=host, kind=kind):
                    try:
                        results = self.send(page, kind)
                    finally:
                        self.assertIsNone(self.shell.proc.poll(), f"the shell ended on a {kind} body: "
                                          + self.shell.stderr()[-2000:])
                    expected = {"arguments": answered, "body only": bridge_only, "key only": bridge_only}
                    if kind == "ReadableStream":
                        # WebKitGTK 2.50's fetch does not upload a stream: the page's own
                        # engine refuses the call before it leaves the page.
                        refused_in_page = dict.fromkeys(expected, "fetch failed: NotSupportedError")
                        self.assertIn(results, (expected, refused_in_page))
                    else:
                        self.assertEqual(results, expected)
            # The shell goes on answering as before.
            expected = (True, {"downloaded": 0, "total": 0}) if admitted else \
                (False, "Command update_progress not allowed by ACL")
            self.assertEqual(page.invoke("update_progress", channel="request"), expected)
            self.close_window()
            self.assertEqual(self.shell.wait(), 0, self.shell.stderr())


class HostileCallsTest(BridgeTestCase):
    def raw_call(self, page, path, args_js, content_type="application/json"):
        """A request-channel call with the page's own key and the arguments args_js, a string
        of bytes (each character one byte), as the bridge carries them; (status, text) of the
        answer."""
        return page.run(LEARN_KEY + f"""
            var bytes = {args_js}, encoded = /^[\\x00-\\x7f]*$/.test(bytes) ? encodeURIComponent(bytes) : '';
            for (var i = 0; !encoded && i < bytes.length; i += 65536) {{
              var piece = bytes.slice(i, i + 65536), escaped = '';
              for (var j = 0; j < piece.length; j++) {{
                var c = piece.charCodeAt(j);
                escaped += /[A-Za-z0-9]/.test(piece[j]) ? piece[j] : '%' + (c < 16 ? '0' : '') + c.toString(16);
              }}
              encoded += escaped;
            }}
            var r = await fetch('ipc://localhost' + {json.dumps(path)}, {{method: 'POST',
                headers: {{'Content-Type': {json.dumps(content_type)}, 'X-Korvel-Key': key, 'X-Korvel-Args': encoded}}}});
            return [r.status, await r.text()];""", timeout=60)

    def test_malformed_names_and_arguments_are_answered_and_the_shell_goes_on(self):
        page, _ = self.open_remote("/")
        cases = [
            ("/%FF", "'{}'", [400, answer("Command \ufffd not allowed by ACL")]),
            ("/%C3%28", "'{}'", [400, answer("Command \ufffd( not allowed by ACL")]),
            ("/update_progress%FF", "'{}'", [400, answer("Command update_progress\ufffd not allowed by ACL")]),
            ("/%00", "'{}'", [400, answer("Command \u0000 not allowed by ACL")]),
            ("/%G1", "'{}'", [400, "the command name in the request path is not percent-encoded text"]),
            ("/update_progress", "'{\\xff}'", [400, answer("invalid JSON arguments for command update_progress")]),
            ("/open_external", "'{\"url\":\"\\xff\"}'", [400, answer("invalid JSON arguments for command open_external")]),
            ("/update_progress", "'x'.repeat(16 * 1024 * 1024 + 1)", [413, "the call's arguments are too large"]),
            ("/" + "n" * 20 * 1024 * 1024, "'{}'", [400, answer("Command " + "n" * 128 + "\u2026 not allowed by ACL")]),
            ("/update_progress", "'{\"a\":\"' + 'x'.repeat(16 * 1024 * 1024) + '\"}'", [413, "the call's arguments are too large"]),
        ]
        for path, body, expected in cases:
            with self.subTest(path=path[:40], body=body[:40]):
                self.assertEqual(self.raw_call(page, path, body), (True, expected))
                self.assertIsNone(self.shell.proc.poll(), self.shell.stderr())
        self.assertEqual(page.invoke("update_progress"), (True, {"downloaded": 0, "total": 0}))

    def test_the_message_channel_answers_malformed_names_and_bounds_arguments(self):
        page, _ = self.open_remote("/")
        self.assertEqual(page.invoke("\ud800x", channel="message"), (False, "Command \ufffdx not allowed by ACL"))
        ok, value = page.run("""
            return await window.__KORVEL__.invoke('open_external', {url: 'x'.repeat(16 * 1024 * 1024 + 1)},
                                                  {channel: 'message'}).catch(function (e) { return ['rejected', e]; });""",
                             timeout=60)
        self.assertEqual((ok, value), (True, ["rejected", "the call's arguments are too large"]))
        self.assertEqual(page.invoke("update_progress", channel="message"), (True, {"downloaded": 0, "total": 0}))

    def test_a_long_command_name_is_refused_with_a_cut_echo_on_both_channels(self):
        page, _ = self.open_remote("/")
        for channel in ("message", "request"):
            with self.subTest(channel=channel):
                ok, value = page.run(f"""
                    return await window.__KORVEL__.invoke('n'.repeat(20 * 1024 * 1024), {{}}, {{channel: '{channel}'}})
                        .catch(function (e) {{ return ['rejected', e]; }});""", timeout=60)
                self.assertEqual((ok, value), (True, ["rejected", "Command " + "n" * 128 + "\u2026 not allowed by ACL"]))
        self.assertEqual(page.invoke("update_progress", channel="message"), (True, {"downloaded": 0, "total": 0}))

    def test_a_long_key_on_the_message_channel_is_only_a_wrong_key(self):
        page, _ = self.open_remote("/")
        ok, value = page.run(LEARN_KEY + """
            var answers = 0;
            window.addEventListener('korvel-answer', function (e) { if (JSON.parse(e.detail).id === 99) answers++; });
            window.dispatchEvent(new CustomEvent('korvel-call', {cancelable: true, detail: JSON.stringify(
                {id: 99, key: key + 'f'.repeat(20 * 1024 * 1024), cmd: 'update_progress', args: '{}'})}));
            await window.__KORVEL__.invoke('update_progress', {}, {channel: 'message'});
            await new Promise(function (r) { setTimeout(r, 500); });
            return answers;""", timeout=30)
        self.assertEqual((ok, value), (True, 0))
        wait_until(lambda: "dropped a page call on the message channel: wrong invoke key" in self.shell.stderr(),
                   what="the dropped call's line")
        self.assertEqual(page.invoke("update_progress", channel="message"), (True, {"downloaded": 0, "total": 0}))

    def test_wrong_key_calls_are_held_within_a_bound_and_reported_once_per_page_load(self):
        page, server = self.open_remote("/")
        forge = """
            var forged = function () {
              return fetch('ipc://localhost/update_progress', {method: 'POST', body: '{}',
                  headers: {'Content-Type': 'application/json', 'X-Korvel-Key': 'forged'}})
                .then(function () { return 'answered'; }, function (e) { return e instanceof TypeError ? 'ended' : 'other'; });
            };
            var calls = [];
            for (var i = 0; i < %d; i++) calls.push(forged());
            await window.__KORVEL__.invoke('update_progress');
            var settled = calls.map(function () { return 'held'; });
            calls.forEach(function (c, i) { c.then(function (v) { settled[i] = v; }); });
            await new Promise(function (r) { setTimeout(r, 1000); });
            return settled;"""
        ok, settled = page.run(forge % 200)
        self.assertTrue(ok, settled)
        # The oldest are ended as failed loads once too many are held; none is ever answered.
        self.assertNotIn("answered", settled)
        self.assertEqual(settled[-1], "held")
        self.assertEqual(settled[0], "ended")
        self.assertLess(settled.count("held"), 200)
        # A new page load releases what the last one left and reports again, once.
        ready = len([r for r in server.reports if "ready" in r])
        page.run("setTimeout(function () { location.reload(); }, 0); return true;")
        server.wait_report(lambda r: "ready" in r and len([x for x in server.reports if "ready" in x]) > ready)
        ok, settled = page.run(forge % 3)
        self.assertEqual((ok, settled), (True, ["held"] * 3))
        lines = [line for line in self.shell.stderr().splitlines() if "wrong invoke key" in line]
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(page.invoke("update_progress"), (True, {"downloaded": 0, "total": 0}))


class PrintGuardTest(BridgeTestCase):
    def test_close_requests_are_cancelled_while_the_print_dialog_is_active(self):
        page, _ = self.open_remote("/")
        self.assertEqual(page.invoke("set_print_dialog_active", {"active": True}), (True, None))
        self.assertEqual(page.invoke("set_print_dialog_active", {"active": True}), (True, None))
        self.close_window()
        time.sleep(1.0)
        self.assertIsNone(self.shell.proc.poll())
        self.close_window()
        time.sleep(0.5)
        self.assertIsNone(self.shell.proc.poll(), "every close request is cancelled")
        # A wrong type leaves the flag as it was.
        self.assertFalse(page.invoke("set_print_dialog_active", {"active": None})[0])
        self.close_window()
        time.sleep(0.5)
        self.assertIsNone(self.shell.proc.poll())
        self.assertEqual(page.invoke("set_print_dialog_active", {"active": False}), (True, None))
        # The cancelled request is not carried out later: the window stays until asked again.
        time.sleep(0.5)
        self.assertIsNone(self.shell.proc.poll())
        self.close_window()
        self.assertEqual(self.shell.wait(), 0, self.shell.stderr())


class OtherCallersTest(BridgeTestCase):
    def test_pages_at_other_addresses_are_refused_everything(self):
        for host, port in (("localhost", 18181), ("127.0.0.1", 0)):
            with self.subTest(host=host, port=port):
                page, server = self.open_remote("/", port=port, host=host)
                for command in ("update_progress", "focus_window", "check_for_update"):
                    self.assertEqual(page.invoke(command), (False, f"Command {command} not allowed by ACL"))
                    self.assertEqual(page.invoke(command, channel="message"),
                                     (False, f"Command {command} not allowed by ACL"))
                self.close_window()
                self.assertEqual(self.shell.wait(), 0)

    def test_a_cross_origin_frame_cannot_reach_either_channel(self):
        frame_server = PageServer({})
        self.addCleanup(frame_server.close)
        frame_server.pages["/frame"] = f"""<!doctype html><script>
          var send = function (v) {{ fetch('http://127.0.0.1:{frame_server.port}/report', {{method: 'POST', body: JSON.stringify(v)}}); }};
          parent.postMessage({{__korvel_call: {{id: 1, key: 'guess', cmd: 'set_print_dialog_active', args: '{{"active":true}}'}}}}, '*');
          fetch('ipc://localhost/set_print_dialog_active', {{method: 'POST', body: '{{"active":true}}',
              headers: {{'Content-Type': 'application/json', 'X-Korvel-Key': 'guess'}}}}).catch(function () {{}});
          send({{frame: typeof window.__KORVEL__}});
        </script>"""
        page, _ = self.open_remote("/", extra=f'<iframe src="http://127.0.0.1:{frame_server.port}/frame"></iframe>')
        self.assertEqual(frame_server.wait_report(lambda r: "frame" in r)["frame"], "undefined")
        time.sleep(0.5)
        self.close_window()
        self.assertEqual(self.shell.wait(), 0, self.shell.stderr())

    def test_pages_at_other_addresses_are_refused_on_the_request_channel(self):
        for host, port in (("localhost", 18181), ("127.0.0.1", 0)):
            with self.subTest(host=host, port=port):
                page, server = self.open_remote("/", port=port, host=host)
                for command in ("update_progress", "check_for_update"):
                    self.assertEqual(page.invoke(command, channel="request"),
                                     (False, f"Command {command} not allowed by ACL"))
                self.close_window()
                self.assertEqual(self.shell.wait(), 0)

    def test_a_cross_origin_frame_cannot_dispatch_a_call_at_the_top_window(self):
        frame_server = PageServer({})
        self.addCleanup(frame_server.close)
        frame_server.pages["/frame"] = f"""<!doctype html><script>
          var send = function (v) {{ fetch('http://127.0.0.1:{frame_server.port}/report', {{method: 'POST', body: JSON.stringify(v)}}); }};
          try {{
            parent.dispatchEvent(new CustomEvent('korvel-call', {{cancelable: true, detail: JSON.stringify(
                {{id: 1, key: 'guess', cmd: 'set_print_dialog_active', args: '{{"active":true}}'}})}}));
            send({{frame: 'dispatched'}});
          }} catch (e) {{ send({{frame: e.name}}); }}
        </script>"""
        self.open_remote("/", extra=f'<iframe src="http://127.0.0.1:{frame_server.port}/frame"></iframe>')
        self.assertEqual(frame_server.wait_report(lambda r: "frame" in r)["frame"], "SecurityError")
        self.close_window()
        self.assertEqual(self.shell.wait(), 0, self.shell.stderr())


class OpenExternalTest(BridgeTestCase):
    def stub_launcher(self):
        bin_dir = self.desktop.home / "bin"
        bin_dir.mkdir()
        record = self.desktop.home / "launched.txt"
        stub = bin_dir / "xdg-open"
        stub.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> {record}\n")
        stub.chmod(stub.stat().st_mode | stat.S_IEXEC)
        return bin_dir, record

    def test_an_allowed_link_reaches_the_launcher_normalised(self):
        bin_dir, record = self.stub_launcher()
        page, _ = self.open_remote("/", env={"PATH": f"{bin_dir}:{os.environ['PATH']}"})
        cases = [
            ("HTTPS://KORVEL.example:443/a b", (True, None), "1:https://korvel.example/a%20b"),
            ("  https://wa.me/15551234567  ", (True, None), "1:https://wa.me/15551234567"),
            ("https://korvel.example:8443/", (False, "not_allowed"), None),
            ("https://sub.korvel.example/", (False, "not_allowed"), None),
        ]
        expected_lines = []
        for url, answer, launched in cases:
            with self.subTest(url=url):
                self.assertEqual(page.invoke("open_external", {"url": url}), answer)
                if launched:
                    expected_lines.append(launched)
        wait_until(lambda: record.exists() and len(record.read_text().splitlines()) == len(expected_lines),
                   what="the launcher runs")
        self.assertEqual(record.read_text().splitlines(), expected_lines)
        # The launcher is reaped, never left as a zombie.
        zombies = self.desktop.run(["ps", "--ppid", str(self.shell.proc.pid), "-o", "stat="]).stdout.split()
        self.assertNotIn("Z", "".join(zombies))

    def test_a_launcher_that_cannot_start_answers_failed(self):
        empty = self.desktop.home / "empty-bin"
        empty.mkdir()
        page, _ = self.open_remote("/", env={"PATH": str(empty)})
        self.assertEqual(page.invoke("open_external", {"url": "https://korvel.example/"}), (False, "failed"))


if __name__ == "__main__":
    main()
