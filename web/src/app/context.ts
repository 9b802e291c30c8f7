// What every view reaches: the window's store, the command client and the runtime.
import { createContext, useContext, useEffect, useRef, useState } from "react";
import type { Call, SyncEngine } from "../sync/engine";
import type { WindowRuntime } from "../state/runtime";
import { useStoreState, type AppState, type AppStore } from "../state/store";
import { errorText, type CommandName } from "../lib/client";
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

/**
 * Reads one command's reply for a view, and again when the window's data version grows or the
 * program says something changed. The last reply stays on screen while the next one is read (no
 * flicker), and a change that arrives during a read is read once after it (no stacked calls).
 */
export function useCommand<T>(cmd: CommandName, args: Record<string, unknown> = {}, deps: unknown[] = []): Loaded<T> {
  const { call } = useServices();
  const version = useApp((s) => s.dataVersion);
  const liveVersion = useApp((s) => s.liveVersion);
  const [state, setState] = useState<{ data: T | null; error: string | null; loading: boolean }>({ data: null, error: null, loading: true });
  const [nonce, setNonce] = useState(0);
  const key = JSON.stringify(args);
  const ask = `${cmd} ${key}`;
  const flight = useRef<{ busy: boolean; again: boolean; ask: string }>({ busy: false, again: false, ask: "" });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    const f = flight.current;
    if (f.ask !== ask) {
      // Another question (another day, say): the old answer must not stand for it.
      f.again = false;
      setState({ data: null, error: null, loading: true });
    } else if (f.busy) {
      f.again = true;
      return;
    }
    const read = () => {
      const asked = ask;
      f.busy = true;
      f.again = false;
      f.ask = asked;
      const mine = () => mounted.current && f.ask === asked;
      call<T>(cmd, JSON.parse(key) as Record<string, unknown>)
        .then(
          (data) => mine() && setState({ data, error: null, loading: false }),
          (e) => mine() && setState((st) => ({ data: st.data, error: errorText(e), loading: false })),
        )
        .finally(() => {
          if (!mine()) return;
          f.busy = false;
          if (f.again) read();
        });
    };
    read();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ask, version, liveVersion, nonce, ...deps]);
  return { ...state, reload: () => setNonce((n) => n + 1) };
}
