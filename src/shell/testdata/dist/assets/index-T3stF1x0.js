// Stand-in interface for the shell's tests: shows the window's label and route, counts the DOM
// events it hears and keeps a counter that survives hiding the window.
const root = document.getElementById("root");
const state = { label: window.__VESPERLY_WINDOW_LABEL__ || "main", events: [], clicks: 0 };
window.__fixture = state;
for (const name of ["vesperly:tray-sync-now", "vesperly:tray-refresh-status", "vesperly:deep-link",
                    "vesperly:projection-updated", "vesperly:live-snapshot", "vesperly:test-ping"]) {
  window.addEventListener(name, (e) => {
    state.events.push({ name, detail: e.detail === undefined ? null : e.detail });
    render();
  });
}
window.addEventListener("hashchange", () => render());
function render() {
  root.innerHTML = "";
  const h = document.createElement("h1");
  h.textContent = `Vesperly ${state.label}`;
  const p = document.createElement("p");
  p.textContent = `route ${window.location.hash || "#/"} · events ${state.events.length} · clicks ${state.clicks}`;
  p.id = "status";
  root.append(h, p);
}
render();
import("./lazy-Lazy0001.js").then((m) => { state.lazy = m.value; render(); });
