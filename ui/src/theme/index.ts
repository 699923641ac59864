// The page's look: the component library's theme and the style constants the screens share.
import { createTheme, rem, type CSSProperties, type MantineColorsTuple } from '@mantine/core';
import { animations, themeColors } from './tokens';

export { animations, themeColors };

/**
 * Alert colours: warnings and errors must be told apart at a glance on the dark theme, so a warning
 * is yellow with a triangle and an error red with a cross.
 */
export const alertColors = { warning: 'yellow', error: 'red' } as const;

export const buttonStyles = {
  icon: {
    base: {
      backgroundColor: 'transparent',
      color: themeColors.primary,
      border: `1px solid ${themeColors.primary}`,
      transition: 'transform 0.1s ease, box-shadow 0.1s ease',
    } satisfies CSSProperties,
    hover: { transform: 'scale(1.05)', boxShadow: `0 0 10px ${themeColors.primary}` } satisfies CSSProperties,
    rest: { transform: 'scale(1)', boxShadow: 'none' } satisfies CSSProperties,
  },
} as const;

export const typography = {
  heading2: { fontSize: rem(20), fontWeight: 700, color: themeColors.primary } satisfies CSSProperties,
  heading3: { fontSize: rem(16), fontWeight: 700, color: themeColors.primary } satisfies CSSProperties,
} as const;

export const layoutStyles = {
  glassmorphism: {
    background: themeColors.glassmorphism,
    backdropFilter: 'blur(10px)',
    border: `1px solid ${themeColors.border.light}`,
  } satisfies CSSProperties,
  card: {
    background: themeColors.overlay,
    backdropFilter: 'blur(10px)',
    border: `1px solid ${themeColors.border.light}`,
  } satisfies CSSProperties,
  fullSize: { width: '100%', height: '100%' } satisfies CSSProperties,
  centered: { display: 'flex', alignItems: 'center', justifyContent: 'center' } satisfies CSSProperties,
} as const;

export const iconStyles = {
  small: { width: rem(14), height: rem(14), color: themeColors.primary } satisfies CSSProperties,
  medium: { width: rem(16), height: rem(16), color: themeColors.primary } satisfies CSSProperties,
} as const;

const dark: MantineColorsTuple = [
  '#C1C2C5',
  '#A6A7AB',
  '#909296',
  '#5c5f66',
  '#373A40',
  '#2C2E33',
  '#25262b',
  '#1A1B1E',
  '#141517',
  '#101113',
];

export const pageTheme = createTheme({
  primaryColor: 'violet',
  primaryShade: 6,
  colors: { dark },
  components: {
    Button: { defaultProps: { variant: 'filled' } },
  },
});
