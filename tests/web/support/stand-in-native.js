/*
 * The native side as the page sees it, injected before the bridge script like
 * the window's user script: window.webkit.messageHandlers.tunewright.postMessage
 * hands each request (converted to plain JSON, as the web view does) to the
 * test, which answers by evaluating the same script texts the bridge sends.
 */
(() => {
  const record = { sent: [], violations: [] };
  Object.defineProperty(window, '__standIn', { value: record });
  document.addEventListener('securitypolicyviolation', (event) => {
    record.violations.push(event.violatedDirective + ' ' + event.blockedURI);
  });
  const tunewright = {
    postMessage(body) {
      const message = JSON.parse(JSON.stringify(body));
      record.sent.push(message);
      window.__standInPost(message);
    }
  };
  window.webkit = { messageHandlers: { tunewright } };
})();
