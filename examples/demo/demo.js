// Fills in what the demo page can tell about where it runs.
const visits = Number(localStorage.getItem("halvo-demo-visits") || 0) + 1;
localStorage.setItem("halvo-demo-visits", String(visits));

document.getElementById("address").textContent = location.href;
document.getElementById("visits").textContent = String(visits);
document.getElementById("bridge").textContent =
  window.__SHELL_INTERNALS__ ? "present" : "not present (plain browser, or not yet built in)";
