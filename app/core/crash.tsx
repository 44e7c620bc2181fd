// The crash screen: a failure while drawing any view replaces the whole
// window; a view module that could not be loaded gets its own screen. Both
// buttons reload the application layer.
import { Component, type ComponentChildren, type ErrorInfo } from "preact";
import { call } from "./engine";
import { logError } from "./services";

interface Screen {
  kind: "load" | "crash";
  heading: string;
  text: string;
  button: string;
  logSource: string;
  logMessage: string;
  logStack: string;
}

export function crashScreenFor(error: unknown, componentStack = ""): Screen {
  const e = error as { message?: unknown; stack?: unknown; loadFailure?: unknown } | null;
  return call<Screen>("crashScreen", {
    message: e && typeof e === "object" && "message" in e ? String(e.message) : String(error),
    stack: e && typeof e === "object" && typeof e.stack === "string" ? e.stack : "",
    componentStack,
    loadFailure: !!(e && typeof e === "object" && e.loadFailure === true),
  });
}

export function CrashScreen({ screen }: { screen: Screen }) {
  return (
    <div class="crash" role="alert" data-crash={screen.kind}>
      <div class="crash-card">
        <svg class="crash-mark" viewBox="0 0 40 40" aria-hidden="true" focusable="false">
          <rect x="1" y="1" width="38" height="38" rx="12" />
          {screen.kind === "load" ? (
            <path d="M27 15.5a8 8 0 1 0 1.2 7.5M27.5 10v6h-6" />
          ) : (
            <path d="M20 11.5v10M20 27.5v.5" />
          )}
        </svg>
        <h1>{screen.heading}</h1>
        <p>{screen.text}</p>
        <button type="button" class="button button-primary" onClick={() => location.reload()}>
          {screen.button}
        </button>
      </div>
    </div>
  );
}

interface State {
  screen: Screen | null;
}

export class CrashBoundary extends Component<{ children: ComponentChildren }, State> {
  state: State = { screen: null };

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const screen = crashScreenFor(error, info?.componentStack ?? "");
    logError(screen.logSource, screen.logMessage, screen.logStack);
    this.setState({ screen });
  }

  render() {
    return this.state.screen ? <CrashScreen screen={this.state.screen} /> : this.props.children;
  }
}
