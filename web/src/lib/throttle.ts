// Coalesces bursts of "something changed" into at most one run per interval: the first change
// runs at once, changes inside the interval run once at its end. Pages re-read on it, so a tick
// every second costs one read every few seconds and never a queue of them.
export interface TimerClock {
  now: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
}

export class Throttle {
  private lastRun = -Infinity;
  private timer: unknown = null;

  constructor(
    private readonly run: () => void,
    private readonly intervalMs: number,
    private readonly clock: TimerClock,
  ) {}

  poke(): void {
    if (this.timer !== null) return;
    const wait = this.lastRun + this.intervalMs - this.clock.now();
    if (wait <= 0) {
      this.fire();
      return;
    }
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.fire();
    }, wait);
  }

  stop(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private fire(): void {
    this.lastRun = this.clock.now();
    this.run();
  }
}
