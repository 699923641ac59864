import { describe, expect, it } from 'vitest';
import { textTables } from '.';
import type { TextTable } from './locales/types';

function flatten(table: TextTable, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(table)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string') out.set(path, value);
    else for (const [k, v] of flatten(value, path)) out.set(k, v);
  }
  return out;
}

const en = flatten(textTables.en);
const de = flatten(textTables.de);
const zh = flatten(textTables.zh);
const CHINESE_GAPS = ['dashboard.tooltips.configureMemory', 'dashboard.tooltips.deleteNode'];

const placeholders = (text: string) => (text.match(/\{\{\s*\w+\s*\}\}/g) ?? []).sort();
const numbers = (text: string) => (text.replace(/\{\{\s*\w+\s*\}\}/g, '').match(/-?\d+%?/g) ?? []).sort();

describe('text tables', () => {
  it('hold 211 English keys in ten namespaces, the same in German, and all but two in Chinese', () => {
    expect(en.size).toBe(211);
    const perNamespace: Record<string, number> = {};
    for (const key of en.keys()) perNamespace[key.split('.')[0]] = (perNamespace[key.split('.')[0]] ?? 0) + 1;
    expect(perNamespace).toEqual({
      common: 11,
      dashboard: 54,
      settings: 3,
      onboarding: 36,
      mainLayout: 1,
      splash: 2,
      systemInfo: 32,
      diskSizeDialog: 26,
      nodeInstallation: 31,
      importKeyDialog: 15,
    });
    expect([...de.keys()].sort()).toEqual([...en.keys()].sort());
    expect([...zh.keys()].sort()).toEqual([...en.keys()].filter((k) => !CHINESE_GAPS.includes(k)).sort());
  });

  it.each([
    ['German', de],
    ['Chinese', zh],
  ])('%s texts keep the placeholders, numbers, line breaks and product words of English', (_name, table) => {
    const faults: string[] = [];
    for (const [key, text] of table) {
      const reference = en.get(key)!;
      if (placeholders(text).join() !== placeholders(reference).join()) faults.push(`${key}: placeholders`);
      if (numbers(text).join() !== numbers(reference).join()) faults.push(`${key}: numbers`);
      if (text.split('\n').length !== reference.split('\n').length) faults.push(`${key}: lines`);
      for (const word of ['Tessary', 'Tessnode', 'TND', 'tess ']) {
        if (reference.includes(word) && !text.includes(word.trim())) faults.push(`${key}: ${word}`);
      }
      if (text.trim() === '') faults.push(`${key}: empty`);
    }
    expect(faults).toEqual([]);
  });

  it('keep the fixed rows', () => {
    expect(de.get('dashboard.notifications.memoryConfigured')).toBe('Speicher auf {{ram}}GB gesetzt');
    expect(de.get('splash.appTitle')).toBe('Tessary Node Manager');
    expect(de.get('mainLayout.title')).toBe('Tessary Node Manager');
    expect(de.get('dashboard.title')).toBe('Tessary Node Dashboard');
    expect(zh.get('splash.appTitle')).toBe('Tessary 节点管理器');
    expect(zh.get('mainLayout.title')).toBe('Tessary 节点管理器');
    expect(zh.get('dashboard.title')).toBe('Tessary 节点仪表盘');
    expect(zh.get('onboarding.title')).toBe('Tessary 节点设置');
    expect(en.get('onboarding.requirements.manualSetupSteps')!.split('\n')).toEqual([
      '1. Open Windows Settings → Apps → Optional Features → More Windows Features',
      '2. Enable "Windows Subsystem for Linux" and "Virtual Machine Platform"',
      '3. Restart your computer and run "Check Again"',
    ]);
  });
});
