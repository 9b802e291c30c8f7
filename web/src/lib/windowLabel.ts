// Which window this page runs in. The shell's start script sets a global; without it the page
// asks the program, and outside the shell the address says (query parameter "window").
export type WindowLabel = "main" | "agent-status";

export interface LabelSources {
  global: unknown;
  /** Set when the page talks to the program over the HTTP fallback. */
  httpFallback: boolean;
  queryWindow: string | null;
  askProgram: () => Promise<unknown>;
}

function asLabel(v: unknown): WindowLabel | null {
  return v === "main" || v === "agent-status" ? v : null;
}

export async function resolveWindowLabel(s: LabelSources): Promise<WindowLabel> {
  const fromGlobal = asLabel(s.global);
  if (fromGlobal) return fromGlobal;
  if (s.httpFallback) return asLabel(s.queryWindow) ?? "main";
  try {
    return asLabel(await s.askProgram()) ?? "main";
  } catch {
    return "main";
  }
}
