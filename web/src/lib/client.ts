// The one command client: every call to the program goes through `call`, which picks the
// transport (the shell's invoke object, else HTTP on the page's own origin) and puts the
// 8,000 ms limit on each call. Not shared between windows: each page makes its own.
/** The program's invoke commands, every one of them: a name outside this list does not type-check. */
export const COMMAND_NAMES = [
  "capture_activity_tick",
  "checkpoint_active_segment",
  "clear_auth_token",
  "compress_pending_samples",
  "delete_local_mapping_rule",
  "detect_hour_format",
  "evaluate_promotions",
  "flush_active_segment",
  "get_agent_bootstrap",
  "get_agent_shell_snapshot",
  "get_auth_header",
  "get_auth_token",
  "get_boot_snapshot",
  "get_capture_supervisor_status",
  "get_destination_registry",
  "get_device_gaps",
  "get_diagnostics_snapshot",
  "get_extension_status",
  "get_launch_at_login",
  "get_local_home_summary",
  "get_local_weekly_insights",
  "get_merge_log",
  "get_pending_activity_blocks",
  "get_projection_state",
  "get_runtime_health",
  "get_window_label",
  "hide_current_window",
  "init_database",
  "list_activity_blocks",
  "list_local_activity_blocks",
  "list_local_mapping_rules",
  "list_local_review_queue",
  "list_local_workstreams",
  "log_merge",
  "mark_blocks_synced",
  "native_http_json",
  "open_agent_status_window",
  "open_external_url",
  "open_main_window",
  "open_main_window_route",
  "open_system_permission_settings",
  "prune_evidence_graph",
  "query_evidence",
  "record_evidence",
  "record_sync_log",
  "refresh_live_snapshot",
  "register_alias",
  "reprocess_day",
  "reprocess_range",
  "resolve_canonical",
  "revert_merge",
  "save_text_to_desktop",
  "set_auth_token",
  "set_launch_at_login",
  "set_tray_state",
  "start_capture_supervisor",
  "stop_capture_supervisor",
  "suggest_merges",
  "sync_local_learned_mapping_rules",
  "update_capture_settings",
  "update_local_workstream_link",
  "upsert_local_mapping_rule",
] as const;

export type CommandName = (typeof COMMAND_NAMES)[number];
/** The shell's own plug-in commands ("plugin:updater|check"), answered by the shell, not the program. */
export type ShellCommand = `plugin:${string}|${string}`;
export type AnyCommand = CommandName | ShellCommand;

export type Transport = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export const CALL_LIMIT_MS = 8000;
/** Commands that may take longer than the limit (the relay has its own time-outs). */
const UNLIMITED = new Set(["native_http_json"]);
export const TOKEN_PARAM = "uiToken";
export const TOKEN_STORAGE_KEY = "vesperly.ui-token";

export interface Clock {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
}

const realClock: Clock = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
};

export function timeLimitError(cmd: string, limitMs: number): string {
  return `Command ${cmd} timed out after ${limitMs}ms`;
}

export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

export class CommandClient {
  calls = 0;
  constructor(
    private readonly transport: Transport | null,
    private readonly clock: Clock = realClock,
  ) {}

  get available(): boolean {
    return this.transport !== null;
  }

  call<T = unknown>(cmd: AnyCommand, args: Record<string, unknown> = {}, limitMs: number = CALL_LIMIT_MS): Promise<T> {
    this.calls += 1;
    const transport = this.transport;
    if (!transport) return Promise.reject("Native bridge unavailable: this page is not running inside Vesperly");
    const sent = transport(cmd, args) as Promise<T>;
    if (UNLIMITED.has(cmd)) return sent.catch((e) => Promise.reject(errorText(e)));
    return new Promise<T>((resolve, reject) => {
      const timer = this.clock.setTimeout(() => reject(timeLimitError(cmd, limitMs)), limitMs);
      sent.then(
        (v) => {
          this.clock.clearTimeout(timer);
          resolve(v);
        },
        (e) => {
          this.clock.clearTimeout(timer);
          reject(errorText(e));
        },
      );
    });
  }
}

interface IpcObject {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

/** The token of the HTTP fallback, taken once from the address and kept for the session. */
export function uiToken(location: Location, storage: Storage | null): string | null {
  const params = new URLSearchParams(location.search);
  const fromQuery = params.get(TOKEN_PARAM);
  if (fromQuery) {
    storage?.setItem(TOKEN_STORAGE_KEY, fromQuery);
    // Taken once: the address bar, history and screenshots no longer show it.
    params.delete(TOKEN_PARAM);
    const rest = params.toString();
    try {
      history.replaceState(history.state, "", `${location.pathname}${rest ? `?${rest}` : ""}${location.hash}`);
    } catch {
      // Not every page may rewrite its address; the token still works.
    }
    return fromQuery;
  }
  return storage?.getItem(TOKEN_STORAGE_KEY) ?? null;
}

export function httpTransport(token: string, fetchFn: typeof fetch = fetch): Transport {
  return async (cmd, args) => {
    let res: Response;
    try {
      res = await fetchFn("/invoke", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Vesperly-Ui-Token": token },
        body: JSON.stringify({ cmd, args }),
      });
    } catch (e) {
      throw `Native bridge unavailable: ${errorText(e)}`;
    }
    const body = await res.text();
    if (res.status === 200) return body === "" ? null : JSON.parse(body);
    if (res.status === 401) throw "Native bridge refused the page's token";
    try {
      const parsed = JSON.parse(body) as { error?: unknown };
      throw typeof parsed.error === "string" ? parsed.error : `HTTP ${res.status}`;
    } catch (e) {
      if (typeof e === "string") throw e;
      throw `HTTP ${res.status}`;
    }
  };
}

export interface PageTransport {
  transport: Transport | null;
  httpFallback: boolean;
  token: string | null;
}

export function pageTransport(w: Window & { __VESPERLY_IPC__?: IpcObject }): PageTransport {
  const ipc = w.__VESPERLY_IPC__;
  if (ipc && typeof ipc.invoke === "function") {
    return { transport: (cmd, args) => ipc.invoke(cmd, args), httpFallback: false, token: null };
  }
  let storage: Storage | null = null;
  try {
    storage = w.sessionStorage;
  } catch {
    storage = null;
  }
  const token = uiToken(w.location, storage);
  if (!token) return { transport: null, httpFallback: false, token: null };
  return { transport: httpTransport(token), httpFallback: true, token };
}

/** Outside the shell the program's events arrive as Server-Sent Events and are re-dispatched. */
export function forwardServerEvents(w: Window, token: string, names: readonly string[]): () => void {
  const source = new EventSource(`/events?${TOKEN_PARAM}=${encodeURIComponent(token)}`);
  for (const name of names) {
    source.addEventListener(name, (e) => {
      const data = (e as MessageEvent<string>).data;
      let detail: unknown = null;
      try {
        detail = data ? JSON.parse(data) : null;
      } catch {
        detail = null;
      }
      w.dispatchEvent(new CustomEvent(name, { detail }));
    });
  }
  return () => source.close();
}
