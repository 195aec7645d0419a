// Runs in the bridge's own world. Only calls dispatched at the top window, which a frame of
// another origin cannot reach, are relayed, stamped with the page's address; a frame cannot
// pose as the page. The details are JSON text: a string crosses between script worlds as it
// is. Arguments over the channel's limit are not carried to the shell at all, and the key,
// the command name and the address no further than one past theirs. The shell fills in
// each @NAME@ before it adds the script.
(function () {
  var handler = window.webkit.messageHandlers.@HANDLER@;
  var LIMIT = @LIMIT@, KEY_LENGTH = @KEY_LENGTH@;
  var NAME_LIMIT = @NAME_LIMIT@, ADDRESS_LIMIT = @ADDRESS_LIMIT@;
  var cut = function (s, limit) { return s.length > limit + 1 ? s.slice(0, limit + 1) : s; };
  var text = function (value) {
    var s = String(value);
    return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s;
  };
  window.addEventListener('korvel-call', function (event) {
    if (event.target !== window || typeof event.detail !== 'string') return;
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call !== 'object') return;
    event.preventDefault();
    // Each part is cut one past its bound: the shell refuses (or, for the key, drops) the call
    // by what it sees, and never takes in more.
    var message = { key: text(cut(String(call.key), KEY_LENGTH)), cmd: text(cut(String(call.cmd), NAME_LIMIT)),
                    url: cut(location.href, ADDRESS_LIMIT) };
    var args = String(call.args);
    if (args.length > LIMIT) message.too_large = true; else message.args = text(args);
    handler.postMessage(JSON.stringify(message)).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.dropped) return;
      window.dispatchEvent(new CustomEvent('korvel-answer', {
        detail: JSON.stringify({ id: call.id, ok: reply.ok, payload: reply.payload })
      }));
    });
  });
})();
