// The page's entry point. It captures what it uses at document start, before any page
// script runs, so a page cannot intercept the key by replacing fetch or JSON later. The
// shell fills in each @NAME@ (JSON text or a number) before it adds the script.
(function () {
  var KEY = @KEY@;
  var LIMIT = @LIMIT@, NAME_LIMIT = @NAME_LIMIT@;
  var TOO_LARGE = @TOO_LARGE@;
  // One past the limit, so that the shell still sees a name as too long; never half a pair.
  var cut = function (s, limit) {
    if (s.length <= limit + 1) return s;
    s = s.slice(0, limit + 1);
    var last = s.charCodeAt(limit);
    return last >= 0xd800 && last <= 0xdbff ? s.slice(0, limit) : s;
  };
  var post = window.fetch.bind(window);
  var stringify = JSON.stringify, parse = JSON.parse, encode = encodeURIComponent;
  var dispatch = window.dispatchEvent.bind(window), CallEvent = window.CustomEvent;
  var decode = function (text) { try { return parse(text); } catch (e) { return text; } };
  var pending = new Map(), next = 1;
  // The relay answers with an event too: events are delivered at once, where a posted
  // message waits for a turn of the page's event loop.
  window.addEventListener('korvel-answer', function (event) {
    if (event.target !== window || typeof event.detail !== 'string') return;
    var answer = decode(event.detail);
    if (!answer || typeof answer !== 'object') return;
    var waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    var value = decode(answer.payload);
    if (answer.ok) waiting.resolve(value); else waiting.reject(value);
  });
  // The promise of the call's answer, or null when no relay took the call.
  var viaMessage = function (command, args) {
    var id = next++, waiting = {}, call;
    try { call = stringify({ id: id, key: KEY, cmd: command, args: stringify(args) }); }
    catch (error) { return Promise.reject(error); }
    var answer = new Promise(function (resolve, reject) { waiting.resolve = resolve; waiting.reject = reject; });
    pending.set(id, waiting);
    // The relay cancels the call event it takes.
    if (!dispatch(new CallEvent('korvel-call', { detail: call, cancelable: true }))) return answer;
    pending.delete(id);
    return null;
  };
  // The arguments travel percent-encoded in a header, within the channel's limit.
  var viaRequest = function (command, args) {
    var text = stringify(args);
    var path = encode(cut(command, NAME_LIMIT)), encoded = encode(text === undefined ? '{}' : text);
    if (encoded.length > 3 * LIMIT) return Promise.reject(TOO_LARGE);
    return post('ipc://localhost/' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Korvel-Key': KEY, @ARGUMENTS_HEADER@: encoded }
    }).then(function (response) {
      return response.text().then(function (text) {
        var value = decode(text);
        if (response.ok) return value;
        throw value;
      });
    });
  };
  // The message channel by default: its round trip is the web view's own message reply,
  // where a request to a custom scheme costs several more messages between processes.
  var invoke = function (command, args, options) {
    command = String(command);
    if (args === undefined) args = {};
    if (!options || options.channel !== 'request') {
      var answer = viaMessage(command, args);
      if (answer) return answer;
    }
    // Each channel stands in when the other cannot be reached at all.
    return viaRequest(command, args).catch(function (error) {
      if (!(error instanceof TypeError)) throw error;
      return viaMessage(command, args) || Promise.reject(error);
    });
  };
  Object.defineProperty(window, '__KORVEL__', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();
