// ModelClient: the model commands of the back end, one operation each.
export function createModelClient(invoke) {
  return {
    installedModels: () => invoke('installed_models'),
    hardwareProfile: () => invoke('hardware_profile'),
    uninstall: (modelId) => invoke('uninstall_model', { modelId }),
    progress: (modelId) => invoke('model_download_progress', { modelId }),
    download: (modelId, repo, file) => invoke('download_model', { modelId, repo, file }),
    pause: (modelId) => invoke('pause_model_download', { modelId }),
    cancel: (modelId) => invoke('cancel_model_download', { modelId }),
  };
}
