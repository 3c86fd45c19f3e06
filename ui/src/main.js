// Wiring only: the page's modules are assembled here.
const transport = window.__TAVRINO_IPC__;
const app = document.getElementById('app');
const heading = document.createElement('h1');
heading.textContent = 'Tavrino Lokal';
app.append(heading);
const status = document.createElement('p');
status.dataset.testid = 'backend-status';
app.append(status);
if (transport) {
  transport.invoke('app_status', {}).then(
    (value) => { status.textContent = String(value); },
    (error) => { status.textContent = String(error); },
  );
}
