// The splash's texts, apart so that the first chunk can show them without the whole tables.
export const splashTexts = {
  en: {
    loading: "Loading...",
    appTitle: "Tessary Node Manager",
  },
  de: {
    loading: "Wird geladen...",
    appTitle: "Tessary Node Manager",
  },
  zh: {
    loading: "加载中...",
    appTitle: "Tessary 节点管理器",
  },
} as const;

export type SplashLanguage = keyof typeof splashTexts;
