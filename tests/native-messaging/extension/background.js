// Sends the messages one after another over one native messaging connection and resolves with
// the replies in order; rejects when the browser drops the connection first.
self.exchange = (messages) =>
  new Promise((resolve, reject) => {
    const port = chrome.runtime.connectNative('com.vesperly.bridge');
    const replies = [];
    port.onMessage.addListener((reply) => {
      replies.push(reply);
      if (replies.length === messages.length) {
        port.disconnect();
        resolve(replies);
      } else {
        port.postMessage(messages[replies.length]);
      }
    });
    port.onDisconnect.addListener(() => {
      if (replies.length < messages.length) {
        const cause = chrome.runtime.lastError ? chrome.runtime.lastError.message : 'disconnected';
        reject(new Error(`native messaging host: ${cause}`));
      }
    });
    port.postMessage(messages[0]);
  });
