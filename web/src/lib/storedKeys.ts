// The interface's own keys in the page's local storage, shared by both windows of the program.
export const KEYS = {
  shellCache: "vesperly.desktop.shell-cache.v1",
  homeCache: "vesperly.desktop.home-cache.v1",
  bootCache: "vesperly.desktop.boot-cache.v1",
  executionJournal: "vesperly.desktop.execution-journal.v1",
  forceSignedOut: "vesperly.desktop.force-signed-out.v1",
  onboardingComplete: "vesperly.desktop.onboarding-complete.v1",
  authIssuedAt: "vesperly.desktop.auth-issued-at.v1",
  jwtExpiresAt: "vesperly.desktop.jwt-expires-at.v1",
  debugSync: "vesperly.debug.sync",
} as const;

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function memoryStorage(): KeyValueStore {
  const m = new Map<string, string>();
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
  };
}

export function readJson<T>(s: KeyValueStore, key: string): T | null {
  try {
    const raw = s.getItem(key);
    return raw === null ? null : (JSON.parse(raw) as T);
  } catch {
    return null;
  }
}

export function writeJson(s: KeyValueStore, key: string, value: unknown): void {
  try {
    s.setItem(key, JSON.stringify(value));
  } catch {
    // A full or refused storage only costs the cache.
  }
}
