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

/** The label the page knows without asking the program; null when only the program can say. */
export function knownWindowLabel(s: LabelSources): WindowLabel | null {
  const fromGlobal = asLabel(s.global);
  if (fromGlobal) return fromGlobal;
  if (s.httpFallback) return asLabel(s.queryWindow) ?? "main";
  return null;
}

export async function resolveWindowLabel(s: LabelSources): Promise<WindowLabel> {
  const known = knownWindowLabel(s);
  if (known) return known;
  try {
    return asLabel(await s.askProgram()) ?? "main";
  } catch {
    return "main";
  }
}
