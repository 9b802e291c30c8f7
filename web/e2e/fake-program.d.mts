export interface FakeProgram {
  state: any;
  shell(): any;
  pending(): any[];
  invoke(cmd: string, args?: any, ctx?: { window?: string }): Promise<any>;
}
export function createFakeProgram(opts?: {
  now?: () => number;
  pending?: number;
  token?: string | null;
  tokenStoreFails?: boolean;
  relay?: (request: any) => Promise<any>;
  deepLinks?: string[];
  onOpenUrl?: (url: string) => void;
}): FakeProgram;
export function makeBlock(id: string, startedAtMs: number, minutes: number, o?: Record<string, unknown>): any;
export function pendingBlocks(n: number, now?: number): any[];
