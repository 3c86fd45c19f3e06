// Puts the listed features to work: each gets its context (the page's services plus its own
// bind-once helpers), its handlers join the hub in their slots, its after-render hooks join the
// hooks, and its binders run after every interactive change.
import { createBindOnce } from '../core/bind-once.js';

// services: {document, state, render, scheduleSave, ...}; the same object for every feature,
// extended by each feature's own `each` and `action`.
export function installFeatures({ registry, hub, hooks, services }) {
  const contexts = registry.features.map((feature) => ({
    feature,
    context: Object.freeze({ ...services, ...createBindOnce(services.document), feature: feature.name }),
  }));
  for (const { feature, context } of contexts) {
    for (const { type, slot = 'page', capture = false, handle } of feature.handlers ?? []) {
      hub.on(type, (event) => handle(event, context), { slot, capture });
    }
    for (const hook of feature.afterRender ?? []) hooks.register((info) => hook(context, info));
  }
  return {
    bind() {
      for (const { feature, context } of contexts) for (const binder of feature.binders ?? []) binder(context);
    },
    start() {
      for (const { feature, context } of contexts) feature.start?.(context);
    },
  };
}
