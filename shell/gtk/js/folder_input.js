// Runs in the program's private script world, in every frame: page scripts
// cannot see it or post its messages. A click on an <input type="file"
// webkitdirectory> tells the program that the chooser about to open is for
// a folder; the engine's own request does not say so. The message carries
// nothing else.
(() => {
  const handler = window.webkit.messageHandlers.halvoFolderInput;
  window.addEventListener("click", (event) => {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.type === "file" && target.webkitdirectory) {
      handler.postMessage(true);
    }
  }, true);
})();
