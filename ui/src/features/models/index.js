// The models page: download, pause, resume, stop and remove the catalog models.
import { MODEL_TEXTS } from '../../texts/model-texts.js';
import { controllerFor } from './model-downloads.js';
import { modelsPageMarkup } from './models-page.js';

function bindModels(context) {
  const { each, state, render } = context;
  const controller = controllerFor(context);
  each('[data-download-model]', (element) => controller.downloadModel(element.dataset.downloadModel));
  each('[data-pause-model]', (element) => controller.pauseDownload(element.dataset.pauseModel));
  each('[data-cancel-model]', (element) => controller.cancelDownload(element.dataset.cancelModel));
  each('[data-uninstall-model]', (element) => controller.uninstall(element.dataset.uninstallModel, element));
  each('[data-ram]', (element) => {
    state.ram = Number(element.dataset.ram);
    render();
  });
}

export default {
  name: 'models',
  texts: MODEL_TEXTS,
  views: [{ region: 'page', name: 'models', draw: modelsPageMarkup }],
  binders: [bindModels],
  start: (context) => controllerFor(context).start({ listen: context.bridge.listen }),
};
