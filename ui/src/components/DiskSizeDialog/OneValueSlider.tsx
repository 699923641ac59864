import { Slider } from '@mantine/core';
import type { CSSProperties } from 'react';
import type { Bounds } from './diskSizeRules';

/** A typed value never goes past the upper bound; the lower bound is applied when the field is left. */
export const clampTo = (value: number, bounds: { max: number }) => Math.min(value, bounds.max);

/**
 * The slider of a size choice. A range of one value has no width to slide over: it shows that
 * value full and fixed, the same on every dialog.
 */
export function OneValueSlider({
  bounds,
  value,
  onChange,
  label,
  style,
}: {
  bounds: Bounds;
  value: number;
  onChange: (value: number) => void;
  label: string;
  style?: CSSProperties;
}) {
  const fixed = bounds.min >= bounds.max;
  return (
    <Slider
      style={style}
      aria-label={label}
      thumbLabel={label}
      min={fixed ? bounds.max - bounds.step : bounds.min}
      max={bounds.max}
      step={bounds.step}
      value={fixed ? bounds.max : value}
      disabled={fixed}
      onChange={onChange}
      label={(v) => `${v} GB`}
    />
  );
}
