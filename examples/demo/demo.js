// Fills in what the demo page can tell about where it runs, and greets the
// native side through the bridge.
const visits = Number(localStorage.getItem("halvo-demo-visits") || 0) + 1;
localStorage.setItem("halvo-demo-visits", String(visits));

const bridge = window.__SHELL_INTERNALS__;
document.getElementById("address").textContent = location.href;
document.getElementById("visits").textContent = String(visits);
document.getElementById("bridge").textContent = bridge
  ? `present (window "${bridge.metadata.currentWindow.label}")`
  : "not present: open this page in Halvo Connect";

const reply = document.getElementById("greet-reply");
document.getElementById("greet-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const name = document.getElementById("greet-name").value;
  reply.classList.remove("error");
  if (!bridge) {
    reply.textContent = "The bridge is only there inside Halvo Connect.";
    reply.classList.add("error");
    return;
  }
  try {
    reply.textContent = await bridge.invoke("greet", { name });
  } catch (error) {
    reply.textContent = `Error: ${error}`;
    reply.classList.add("error");
  }
});

// Greet once on start so the reply shows without a click.
document.getElementById("greet-form").requestSubmit();
