// What every view reaches: the window's store, the command client and the runtime.
import { createContext, useContext, useEffect, useState } from "react";
import type { Call, SyncEngine } from "../sync/engine";
import type { WindowRuntime } from "../state/runtime";
import { useStoreState, type AppState, type AppStore } from "../state/store";
import { errorText } from "../lib/client";
import type { SoundName } from "../lib/sounds";

export interface AppServices {
  store: AppStore;
  call: Call;
  runtime: WindowRuntime;
  engine: SyncEngine;
  /** Plays one of the interface's sounds (dropped inside its interval). */
  play: (sound: SoundName) => boolean;
}

export const Services = createContext<AppServices | null>(null);

export function useServices(): AppServices {
  const s = useContext(Services);
  if (!s) throw new Error("services missing");
  return s;
}

export function useApp<T>(select: (s: AppState) => T): T {
  return useStoreState(useServices().store, select);
}

export interface Loaded<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
  reload: () => void;
}

/** Reads one command's reply for a view; reads again when the window's data version grows. */
export function useCommand<T>(cmd: string, args: Record<string, unknown> = {}, deps: unknown[] = []): Loaded<T> {
  const { call } = useServices();
  const version = useApp((s) => s.dataVersion);
  const [state, setState] = useState<{ data: T | null; error: string | null; loading: boolean }>({ data: null, error: null, loading: true });
  const [nonce, setNonce] = useState(0);
  const key = JSON.stringify(args);
  useEffect(() => {
    let live = true;
    setState((s) => ({ ...s, loading: true }));
    call<T>(cmd, args).then(
      (data) => live && setState({ data, error: null, loading: false }),
      (e) => live && setState((s) => ({ data: s.data, error: errorText(e), loading: false })),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cmd, key, version, nonce, ...deps]);
  return { ...state, reload: () => setNonce((n) => n + 1) };
}
