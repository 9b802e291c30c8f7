// The interface's two sounds, each dropped when asked for again within its interval.
export interface SoundSpec {
  url: string;
  volume: number;
  minIntervalMs: number;
}

export const SOUNDS = {
  notification: { url: "/sounds/vesperly-alert.mp3", volume: 0.72, minIntervalMs: 2000 },
  wrapped: { url: "/sounds/vesperly-wrapped.mp3", volume: 0.82, minIntervalMs: 5000 },
} as const satisfies Record<string, SoundSpec>;

export type SoundName = keyof typeof SOUNDS;

export function createSoundPlayer(play: (url: string, volume: number) => Promise<void> | void, now: () => number) {
  const last: Partial<Record<SoundName, number>> = {};
  return (name: SoundName): boolean => {
    const spec = SOUNDS[name];
    const t = now();
    const prev = last[name];
    if (prev !== undefined && t - prev < spec.minIntervalMs) return false;
    last[name] = t;
    try {
      const r = play(spec.url, spec.volume);
      if (r && typeof r.catch === "function") r.catch(() => undefined);
    } catch {
      // A sound that cannot play is not worth an error.
    }
    return true;
  };
}
