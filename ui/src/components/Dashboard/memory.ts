// Memory limits offered on the dashboard: never below the minimum WSL needs, and always leaving
// the reserved share to Windows.
import { SYSTEM_REQUIREMENTS } from '../../services/systemRequirements';

const { MIN_RAM_GB, SYSTEM_RESERVED_RAM_GB } = SYSTEM_REQUIREMENTS;

/** Used when the computer's RAM could not be read. */
export const FALLBACK_RAM_BOUNDS = { min: MIN_RAM_GB, max: 12 } as const;

export interface RamBounds {
  min: number;
  max: number;
}

export function memoryBounds(totalRamGb: number | null): RamBounds {
  if (totalRamGb === null) return { ...FALLBACK_RAM_BOUNDS };
  return {
    min: Math.max(MIN_RAM_GB, Math.ceil(0.5 * totalRamGb)),
    max: Math.max(MIN_RAM_GB, totalRamGb - SYSTEM_RESERVED_RAM_GB),
  };
}

/** The choice offered when the dialog opens: three quarters of the RAM, within the upper bound. */
export function suggestedMemory(totalRamGb: number): number {
  return Math.min(
    Math.max(MIN_RAM_GB, Math.ceil(0.75 * totalRamGb)),
    Math.max(MIN_RAM_GB, totalRamGb - SYSTEM_RESERVED_RAM_GB),
  );
}
