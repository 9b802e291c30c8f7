export const WEB_DOMAIN: string;
export const SERVICE_HOST: string;
export const GATEWAY_HOST: string;
export interface Tls { ca: string; key: string; cert: string }
export interface Received { at: number; method: string; path: string; query: string; host: string; headers: Record<string, string>; raw: string; body: any }
export interface FakeCloud {
  tls: Tls;
  port: number;
  state: { received: Received[]; rejectToken: boolean; failSignature: boolean; directIngest: boolean; stalls: Set<string>; validTokens: Set<string> };
  approve(sessionId: string, token?: string): { token: string; secret: string };
  issue(token: string): void;
  fail(path: string, status: number, opts?: { times?: number; body?: unknown; headers?: Record<string, string> }): void;
  clearFailures(): void;
  requests(path: string): Received[];
  close(): Promise<void>;
}
export function makeTestCa(): Tls;
export function makeToken(subject: string, expSeconds: number): string;
export function startFakeCloud(tls?: Tls): Promise<FakeCloud>;
