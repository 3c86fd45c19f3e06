// Vault commands of the back end.
export function createVaultClient(bridge) {
  return {
    status: () => bridge.invoke('vault_status'),
    setup: (password) => bridge.invoke('setup_vault', { password }),
    unlock: (password) => bridge.invoke('unlock_vault', { password }),
    unlockWithRecovery: (recovery) => bridge.invoke('unlock_with_recovery', { recovery }),
    lock: () => bridge.invoke('lock_vault'),
  };
}
