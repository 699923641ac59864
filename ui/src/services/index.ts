export * from './storageService';
export * from './frontendLogger';
export * from './systemRequirements';
export * from './systemResourceService';
export * from './wslService';
export type * from './types';
