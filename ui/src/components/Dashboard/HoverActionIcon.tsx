// The dashboard's tile button: outline in the primary colour that grows and glows under the pointer.
import { ActionIcon, type ActionIconProps, type ElementProps } from '@mantine/core';
import { useState, type CSSProperties, type ReactNode } from 'react';
import { buttonStyles } from '../../theme';

export interface HoverActionIconProps extends ActionIconProps, Omit<ElementProps<'button'>, 'style' | 'color'> {
  children: ReactNode;
  style?: CSSProperties;
  disabled?: boolean;
}

export function HoverActionIcon({ children, style, disabled, onMouseEnter, onMouseLeave, ...rest }: HoverActionIconProps) {
  const [hovered, setHovered] = useState(false);
  const look = hovered && !disabled ? buttonStyles.icon.hover : buttonStyles.icon.rest;
  return (
    <ActionIcon
      variant="outline"
      {...rest}
      disabled={disabled}
      onMouseEnter={(event) => {
        setHovered(true);
        onMouseEnter?.(event);
      }}
      onMouseLeave={(event) => {
        setHovered(false);
        onMouseLeave?.(event);
      }}
      // The caller's style comes last, so a tile's own transition or opacity wins.
      style={{ ...buttonStyles.icon.base, ...look, ...style }}
    >
      {children}
    </ActionIcon>
  );
}
