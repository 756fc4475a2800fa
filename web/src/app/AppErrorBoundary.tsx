// Keeps a rendering fault inside the workspace from blanking the window: a screen with the fault
// and two ways back.
import { TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, Fragment, type ReactNode } from "react";

import { requestNavigateHome } from "../workspace/navigation";

interface State {
  error: unknown;
  failed: boolean;
  generation: number;
}

export function boundaryMessage(error: unknown): string {
  const text = error instanceof Error ? error.message : error == null ? "" : String(error);
  return text.trim() || "组件渲染时发生错误，可重试或返回首页。";
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false, generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[AppErrorBoundary]", error, info.componentStack);
  }

  private remount = () =>
    this.setState((s) => ({ error: null, failed: false, generation: s.generation + 1 }));

  private home = () => {
    requestNavigateHome();
    this.remount();
  };

  render(): ReactNode {
    if (!this.state.failed)
      // A new key builds the content afresh instead of reusing the state that failed.
      return <Fragment key={this.state.generation}>{this.props.children}</Fragment>;
    return (
      <div className="qb-boot qb-boot-failed qb-error-boundary" role="alert">
        <TriangleAlert className="qb-boot-failed-icon" size={36} aria-hidden />
        <h1>界面出现问题</h1>
        <p className="qb-boot-message">{boundaryMessage(this.state.error)}</p>
        <div className="qb-boot-actions">
          <button type="button" className="qb-boot-primary" onClick={this.remount}>
            重试
          </button>
          <button type="button" onClick={this.home}>
            回首页
          </button>
        </div>
      </div>
    );
  }
}
