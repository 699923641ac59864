// Plain style constants, free of the component library, so that the splash can use them.
export const themeColors = {
  primary: '#B11995',
  background: '#000000',
  border: { light: 'rgba(255, 255, 255, 0.1)' },
  overlay: 'rgba(0, 0, 0, 0.4)',
  glassmorphism: 'rgba(0, 0, 0, 0.3)',
} as const;

/** Keyframe names; the rules themselves are in styles/global.css. */
export const animations = {
  fadeIn: 'tessnode-fade-in',
  stripes: 'tessnode-stripes',
} as const;
