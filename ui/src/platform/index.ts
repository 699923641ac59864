export * from './bridge';
export * from './plugins';
