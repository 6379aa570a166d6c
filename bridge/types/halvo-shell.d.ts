// TypeScript declarations of Halvo Connect's page API, `window.__SHELL__`,
// written from its modules in bridge/js/api/ and opener/js/opener_api.js.
// bridge/types/check_members.mjs fails when a module, function, class or
// method exists on one side only.
//
// This file declares globals only and brings no module: add it to a
// front-end project's tsconfig.json ("files" or "include"), or reference it
// with /// <reference path="halvo-shell.d.ts" />. Then
//
//   const { path, event } = window.__SHELL__;
//   const file = await path.join(await path.appDataDir(), "notes.txt");
//
// The namespace `HalvoShell` holds types only: no object of that name exists
// in the page. Classes are reached through the modules at run time
// (`new window.__SHELL__.core.Channel<string>()`) and named as types through
// the namespace (`HalvoShell.core.Channel<string>`).
//
// Unless said otherwise, a method that returns a promise asks the native
// side and the promise settles with its answer. Every such call meets the
// program's access check: the promise is rejected with the native side's
// error message (a string) when the command fails or the page may not use
// it.

declare namespace HalvoShell {
  /** What `window.__SHELL__` (and `__SHELL_IIFE__`) holds: one object per module. */
  interface Api {
    core: core.Module;
    event: event.Module;
    window: window.Module;
    webview: webview.Module;
    webviewWindow: webviewWindow.Module;
    dpi: dpi.Module;
    image: image.Module;
    menu: menu.Module;
    tray: tray.Module;
    path: path.Module;
    app: app.Module;
    links: links.Module;
    mocks: mocks.Module;
    /** Added by the opener's script; cannot be replaced or removed. */
    readonly opener: opener.Module;
  }

  /** The desktop's light or dark preference. */
  type Theme = "light" | "dark";

  /**
   * A color: red, green, blue and optionally alpha, each 0 to 255, or a
   * CSS hex text such as "#1e2a38" or "#1e2a38cc".
   */
  type Color = [red: number, green: number, blue: number, alpha?: number] | string;

  // ---------------------------------------------------------------------
  namespace core {
    /**
     * A command's arguments: an object sent as JSON (Channels, sizes,
     * positions and Maps take their own form, byte arrays become lists of
     * numbers), or binary data sent as it is.
     */
    type InvokeArgs = Record<string, unknown> | number[] | ArrayBuffer | ArrayBufferView;

    interface InvokeOptions {
      /** Extra request headers for the command. */
      headers?: HeadersInit;
    }

    /**
     * A stream of messages from a command to this page. Pass it as a
     * command argument; messages reach `onmessage` in the order they were
     * sent (large ones are fetched), and the channel closes after the last.
     */
    interface Channel<T = unknown> {
      /** The callback id the native side sends the messages to. */
      id: number;
      /** Runs for each message; an exception it throws is rethrown from a microtask and does not stop the channel. */
      onmessage: (message: T) => void;
      /** Stops delivery to this page (done by itself after the last message). */
      cleanupCallback(): void;
      /** The channel's form in a command's arguments: `__CHANNEL__:<id>`. Named by `core.SERIALIZE_TO_IPC_FN`. */
      __SHELL_TO_IPC_KEY__(): string;
      toJSON(): string;
    }
    interface ChannelConstructor {
      new <T = unknown>(onmessage?: (message: T) => void): Channel<T>;
      readonly prototype: Channel;
    }

    /** Something the native side holds for this page (an image, a menu, a tray icon), known by its resource id. */
    interface Resource {
      /** The resource id. */
      readonly rid: number;
      /** Frees the native object; this object is of no further use. */
      close(): Promise<void>;
    }
    interface ResourceConstructor {
      /** Binds an object to a resource id the native side answered with. */
      new (rid: number): Resource;
      readonly prototype: Resource;
    }

    /** A plugin listener made by `addPluginListener`. */
    interface PluginListener {
      plugin: string;
      event: string;
      channelId: number;
      /** Stops the plugin's events for this listener. */
      unregister(): Promise<void>;
    }
    interface PluginListenerConstructor {
      new (plugin: string, event: string, channelId: number): PluginListener;
      readonly prototype: PluginListener;
    }

    /** What a plugin answers about a permission (for plugins that ask the user). */
    type PermissionState = "granted" | "denied" | "prompt" | "prompt-with-rationale";

    interface Module {
      /** The name of the method through which an object gives its own form in command arguments. */
      readonly SERIALIZE_TO_IPC_FN: "__SHELL_TO_IPC_KEY__";
      /**
       * Calls the native command `cmd` ("name" for the program's own
       * commands, "plugin:<plugin>|<command>" for a plugin's). The answer
       * arrives as parsed JSON, a string, or an ArrayBuffer for binary data.
       */
      invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;
      /** Registers `callback` for the native side and answers its id; with `once` it is dropped after its first run. */
      transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;
      /** The URL under which the web view loads a local file through `protocol` (default "asset"). Asks nothing of the native side. */
      convertFileSrc(filePath: string, protocol?: string): string;
      /** Whether this page is shown by the shell. Asks nothing of the native side. */
      isShell(): boolean;
      readonly Channel: ChannelConstructor;
      readonly Resource: ResourceConstructor;
      readonly PluginListener: PluginListenerConstructor;
      /** Listens to a plugin's own events through a channel; the listener's `unregister()` stops them. */
      addPluginListener<T = unknown>(plugin: string, event: string, callback: (payload: T) => void): Promise<PluginListener>;
      checkPermissions<T = Record<string, PermissionState>>(plugin: string): Promise<T>;
      requestPermissions<T = Record<string, PermissionState>>(plugin: string): Promise<T>;
    }
  }

  // ---------------------------------------------------------------------
  namespace event {
    /** The shell's own event names. */
    interface ShellEventTable {
      readonly WINDOW_RESIZED: "shell://resize";
      readonly WINDOW_MOVED: "shell://move";
      readonly WINDOW_CLOSE_REQUESTED: "shell://close-requested";
      readonly WINDOW_DESTROYED: "shell://destroyed";
      readonly WINDOW_FOCUS: "shell://focus";
      readonly WINDOW_BLUR: "shell://blur";
      readonly WINDOW_SCALE_FACTOR_CHANGED: "shell://scale-change";
      readonly WINDOW_THEME_CHANGED: "shell://theme-changed";
      readonly WINDOW_CREATED: "shell://window-created";
      readonly WINDOW_SUSPENDED: "shell://suspended";
      readonly WINDOW_RESUMED: "shell://resumed";
      readonly WEBVIEW_CREATED: "shell://webview-created";
      readonly DRAG_ENTER: "shell://drag-enter";
      readonly DRAG_OVER: "shell://drag-over";
      readonly DRAG_DROP: "shell://drag-drop";
      readonly DRAG_LEAVE: "shell://drag-leave";
    }
    type ShellEvent = ShellEventTable[keyof ShellEventTable];

    /**
     * The payloads the native side sends with the shell's events, as they
     * arrive (plain objects; the window's `onResized` and the like hand
     * over dpi classes instead). `shell://created` and `shell://error` are
     * raised in this page for a window or web view it made.
     */
    interface ShellEventPayloads {
      "shell://resize": { width: number; height: number };
      "shell://move": { x: number; y: number };
      "shell://close-requested": null;
      "shell://destroyed": null;
      "shell://focus": null;
      "shell://blur": null;
      "shell://scale-change": { scaleFactor: number; size: { width: number; height: number } };
      "shell://theme-changed": Theme;
      "shell://window-created": { label: string };
      "shell://webview-created": { label: string };
      "shell://drag-enter": { paths: string[]; position: { x: number; y: number } };
      "shell://drag-over": { position: { x: number; y: number } };
      "shell://drag-drop": { paths: string[]; position: { x: number; y: number } };
      "shell://drag-leave": null;
      "shell://created": null;
      "shell://error": unknown;
    }

    /** An event name: letters and digits of any script and `-`, `/`, `:`, `_`. */
    type EventName = ShellEvent | (string & {});

    interface Event<T> {
      /** The event's name. */
      event: EventName;
      /** The listener's id; -1 for an event raised in this page itself. */
      id: number;
      payload: T;
    }

    type EventCallback<T> = (event: Event<T>) => void;

    /** Stops a listener; the promise settles once the native side has dropped it. */
    type UnlistenFn = () => Promise<void>;

    /** Who an event is for, or whose events a listener hears. A plain string stands for `{ kind: "AnyLabel", label }`. */
    type EventTarget =
      | { kind: "Any" }
      | { kind: "AnyLabel"; label: string }
      | { kind: "App" }
      | { kind: "Window"; label: string }
      | { kind: "Webview"; label: string }
      | { kind: "WebviewWindow"; label: string };

    interface Options {
      /** Whose events to hear (default: any). */
      target?: EventTarget | string;
    }

    interface Module {
      readonly ShellEvent: ShellEventTable;
      /** Calls `handler` for each event `name`; answers the function that stops it. */
      listen<K extends keyof ShellEventPayloads>(
        name: K,
        handler: EventCallback<ShellEventPayloads[K]>,
        options?: Options,
      ): Promise<UnlistenFn>;
      listen<T>(name: EventName, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn>;
      /** As `listen`, for the first event only. */
      once<K extends keyof ShellEventPayloads>(
        name: K,
        handler: EventCallback<ShellEventPayloads[K]>,
        options?: Options,
      ): Promise<UnlistenFn>;
      once<T>(name: EventName, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn>;
      /** Sends an event to every listener of `name`. */
      emit<T>(name: string, payload?: T): Promise<void>;
      /** Sends an event to the listeners `target` names. */
      emitTo<T>(target: EventTarget | string, name: string, payload?: T): Promise<void>;
    }
  }

  // ---------------------------------------------------------------------
  namespace dpi {
    /** A size in logical (scaled) pixels. */
    interface LogicalSize {
      type: "Logical";
      width: number;
      height: number;
      toLogical(): LogicalSize;
      toPhysical(scaleFactor: number): PhysicalSize;
      __SHELL_TO_IPC_KEY__(): { width: number; height: number };
      toJSON(): { width: number; height: number };
    }
    interface LogicalSizeConstructor {
      new (width: number, height: number): LogicalSize;
      new (size: { width: number; height: number }): LogicalSize;
      readonly prototype: LogicalSize;
    }

    /** A size in physical (device) pixels. */
    interface PhysicalSize {
      type: "Physical";
      width: number;
      height: number;
      toLogical(scaleFactor: number): LogicalSize;
      toPhysical(): PhysicalSize;
      __SHELL_TO_IPC_KEY__(): { width: number; height: number };
      toJSON(): { width: number; height: number };
    }
    interface PhysicalSizeConstructor {
      new (width: number, height: number): PhysicalSize;
      new (size: { width: number; height: number }): PhysicalSize;
      readonly prototype: PhysicalSize;
    }

    /** Either kind of size, sent tagged with its kind: `{ Logical: {...} }` or `{ Physical: {...} }`. */
    interface Size {
      size: LogicalSize | PhysicalSize;
      /** `scaleFactor` is used only for a physical size. */
      toLogical(scaleFactor: number): LogicalSize;
      /** `scaleFactor` is used only for a logical size. */
      toPhysical(scaleFactor: number): PhysicalSize;
      __SHELL_TO_IPC_KEY__(): { Logical: { width: number; height: number } } | { Physical: { width: number; height: number } };
      toJSON(): { Logical: { width: number; height: number } } | { Physical: { width: number; height: number } };
    }
    interface SizeConstructor {
      new (size: LogicalSize | PhysicalSize): Size;
      readonly prototype: Size;
    }

    /** A position in logical (scaled) pixels. */
    interface LogicalPosition {
      type: "Logical";
      x: number;
      y: number;
      toLogical(): LogicalPosition;
      toPhysical(scaleFactor: number): PhysicalPosition;
      __SHELL_TO_IPC_KEY__(): { x: number; y: number };
      toJSON(): { x: number; y: number };
    }
    interface LogicalPositionConstructor {
      new (x: number, y: number): LogicalPosition;
      new (position: { x: number; y: number }): LogicalPosition;
      readonly prototype: LogicalPosition;
    }

    /** A position in physical (device) pixels. */
    interface PhysicalPosition {
      type: "Physical";
      x: number;
      y: number;
      toLogical(scaleFactor: number): LogicalPosition;
      toPhysical(): PhysicalPosition;
      __SHELL_TO_IPC_KEY__(): { x: number; y: number };
      toJSON(): { x: number; y: number };
    }
    interface PhysicalPositionConstructor {
      new (x: number, y: number): PhysicalPosition;
      new (position: { x: number; y: number }): PhysicalPosition;
      readonly prototype: PhysicalPosition;
    }

    /** Either kind of position, sent tagged with its kind: `{ Logical: {...} }` or `{ Physical: {...} }`. */
    interface Position {
      position: LogicalPosition | PhysicalPosition;
      /** `scaleFactor` is used only for a physical position. */
      toLogical(scaleFactor: number): LogicalPosition;
      /** `scaleFactor` is used only for a logical position. */
      toPhysical(scaleFactor: number): PhysicalPosition;
      __SHELL_TO_IPC_KEY__(): { Logical: { x: number; y: number } } | { Physical: { x: number; y: number } };
      toJSON(): { Logical: { x: number; y: number } } | { Physical: { x: number; y: number } };
    }
    interface PositionConstructor {
      new (position: LogicalPosition | PhysicalPosition): Position;
      readonly prototype: Position;
    }

    /** A size argument: either class, a tagged Size, or a plain object taken as logical pixels. */
    type SizeArgument = LogicalSize | PhysicalSize | Size | { width: number; height: number };
    /** A position argument: either class, a tagged Position, or a plain object taken as logical pixels. */
    type PositionArgument = LogicalPosition | PhysicalPosition | Position | { x: number; y: number };

    interface Module {
      readonly LogicalSize: LogicalSizeConstructor;
      readonly PhysicalSize: PhysicalSizeConstructor;
      readonly Size: SizeConstructor;
      readonly LogicalPosition: LogicalPositionConstructor;
      readonly PhysicalPosition: PhysicalPositionConstructor;
      readonly Position: PositionConstructor;
    }
  }

  // ---------------------------------------------------------------------
  namespace image {
    /** Bytes: an ArrayBuffer, a typed array or view, or a list of numbers 0 to 255. */
    type Bytes = ArrayBuffer | ArrayBufferView | ArrayLike<number>;

    /** An image argument: an Image, a file path, or an encoded file's bytes. */
    type ImageSource = Image | string | Bytes;

    /** An image held by the native side; `close()` frees it. */
    interface Image extends core.Resource {
      /** The pixels as RGBA bytes, 4 per pixel, rows top to bottom. */
      rgba(): Promise<Uint8Array>;
      size(): Promise<{ width: number; height: number }>;
    }
    interface ImageConstructor {
      new (rid: number): Image;
      readonly prototype: Image;
      /** From RGBA bytes (4 per pixel, rows top to bottom). */
      "new"(rgba: Bytes, width: number, height: number): Promise<Image>;
      /** From an encoded file's bytes (PNG, ICO, JPEG, ...), sent as binary. */
      fromBytes(bytes: Bytes): Promise<Image>;
      /** From an image file the native side reads. */
      fromPath(path: string): Promise<Image>;
    }

    interface Module {
      readonly Image: ImageConstructor;
      /**
       * An image argument as the native side takes it: an Image as its
       * resource id, a path as it is, bytes as a list of numbers, null or
       * undefined as null. Asks nothing of the native side.
       */
      transformImage(image: ImageSource | null | undefined): number | string | number[] | null;
    }
  }

  // ---------------------------------------------------------------------
  namespace window {
    type LogicalSize = dpi.LogicalSize;
    type PhysicalSize = dpi.PhysicalSize;
    type LogicalPosition = dpi.LogicalPosition;
    type PhysicalPosition = dpi.PhysicalPosition;
    type Size = dpi.Size;
    type Position = dpi.Position;

    interface UserAttentionTypeTable {
      readonly Critical: 1;
      readonly Informational: 2;
    }
    type UserAttentionType = UserAttentionTypeTable[keyof UserAttentionTypeTable];

    interface ProgressBarStatusTable {
      readonly None: "none";
      readonly Normal: "normal";
      readonly Indeterminate: "indeterminate";
      readonly Paused: "paused";
      readonly Error: "error";
    }
    type ProgressBarStatus = ProgressBarStatusTable[keyof ProgressBarStatusTable];

    interface EffectTable {
      readonly AppearanceBased: "appearanceBased";
      readonly Light: "light";
      readonly Dark: "dark";
      readonly MediumLight: "mediumLight";
      readonly UltraDark: "ultraDark";
      readonly Titlebar: "titlebar";
      readonly Selection: "selection";
      readonly Menu: "menu";
      readonly Popover: "popover";
      readonly Sidebar: "sidebar";
      readonly HeaderView: "headerView";
      readonly Sheet: "sheet";
      readonly WindowBackground: "windowBackground";
      readonly HudWindow: "hudWindow";
      readonly FullScreenUI: "fullScreenUI";
      readonly Tooltip: "tooltip";
      readonly ContentBackground: "contentBackground";
      readonly UnderWindowBackground: "underWindowBackground";
      readonly UnderPageBackground: "underPageBackground";
      readonly Mica: "mica";
      readonly Blur: "blur";
      readonly Acrylic: "acrylic";
      readonly Tabbed: "tabbed";
      readonly TabbedDark: "tabbedDark";
      readonly TabbedLight: "tabbedLight";
    }
    type Effect = EffectTable[keyof EffectTable];

    interface EffectStateTable {
      readonly FollowsWindowActiveState: "followsWindowActiveState";
      readonly Active: "active";
      readonly Inactive: "inactive";
    }
    type EffectState = EffectStateTable[keyof EffectStateTable];

    /** Window effects; they are passed to the native side as they are. */
    interface Effects {
      effects: Effect[];
      state?: EffectState;
      radius?: number;
      color?: Color;
    }

    /** Limits of the window's inner size in logical pixels; passed to the native side as they are. */
    interface SizeConstraints {
      minWidth?: number;
      minHeight?: number;
      maxWidth?: number;
      maxHeight?: number;
    }

    interface ProgressBarState {
      status?: ProgressBarStatus;
      /** 0 to 100. */
      progress?: number;
    }

    type TitleBarStyle = "visible" | "transparent" | "overlay";

    /** A cursor's name as the native side knows it. */
    type CursorIcon = string;

    /** The edge or corner a resize drag starts from, as the native side names it. */
    type ResizeDirection = string;

    /** A monitor as the native side describes it, in physical pixels. */
    interface Monitor {
      name: string | null;
      scaleFactor: number;
      position: PhysicalPosition;
      size: PhysicalSize;
      /** The area of the monitor that windows may cover (without panels and docks). */
      workArea: { position: PhysicalPosition; size: PhysicalSize };
    }

    /** What `onDragDropEvent`'s handler gets: one payload for the four drag events. */
    type DragDropEvent =
      | { type: "enter"; paths: string[]; position: PhysicalPosition }
      | { type: "over"; position: PhysicalPosition }
      | { type: "drop"; paths: string[]; position: PhysicalPosition }
      | { type: "leave" };

    interface ScaleFactorChanged {
      scaleFactor: number;
      size: PhysicalSize;
    }

    /** The close request handed to `onCloseRequested`'s handler. */
    interface CloseRequestedEvent {
      event: event.EventName;
      id: number;
      /** Keeps the window open. */
      preventDefault(): void;
      isPreventDefault(): boolean;
    }
    interface CloseRequestedEventConstructor {
      new (event: { event: event.EventName; id: number }): CloseRequestedEvent;
      readonly prototype: CloseRequestedEvent;
    }

    /**
     * The options of a new window, sent to the native side with the label;
     * `skip: true` makes no window and only binds the object to an existing one.
     */
    interface WindowOptions {
      skip?: boolean;
      /** A path inside the application or an absolute URL. */
      url?: string;
      title?: string;
      center?: boolean;
      x?: number;
      y?: number;
      width?: number;
      height?: number;
      minWidth?: number;
      minHeight?: number;
      maxWidth?: number;
      maxHeight?: number;
      resizable?: boolean;
      maximizable?: boolean;
      minimizable?: boolean;
      closable?: boolean;
      fullscreen?: boolean;
      focus?: boolean;
      focusable?: boolean;
      transparent?: boolean;
      maximized?: boolean;
      visible?: boolean;
      decorations?: boolean;
      alwaysOnTop?: boolean;
      alwaysOnBottom?: boolean;
      visibleOnAllWorkspaces?: boolean;
      contentProtected?: boolean;
      skipTaskbar?: boolean;
      shadow?: boolean;
      theme?: Theme | null;
      titleBarStyle?: TitleBarStyle;
      backgroundColor?: Color;
      /** The label of the window this one belongs to. */
      parent?: string;
    }

    /**
     * A window, bound to its label. Each query and action calls
     * `plugin:window|<method in snake case>` with the label.
     */
    interface Window {
      label: string;
      /** The event target naming this object: kind "Window", or "WebviewWindow" for a WebviewWindow. */
      readonly eventTarget: { kind: "Window" | "WebviewWindow"; label: string };

      /** Hears events whose target names this window. */
      listen<K extends keyof event.ShellEventPayloads>(
        name: K,
        handler: event.EventCallback<event.ShellEventPayloads[K]>,
      ): Promise<event.UnlistenFn>;
      listen<T>(name: event.EventName, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      once<K extends keyof event.ShellEventPayloads>(
        name: K,
        handler: event.EventCallback<event.ShellEventPayloads[K]>,
      ): Promise<event.UnlistenFn>;
      once<T>(name: event.EventName, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      /** As `event.emit` (to every listener, not only this window's). */
      emit<T>(name: string, payload?: T): Promise<void>;
      emitTo<T>(target: event.EventTarget | string, name: string, payload?: T): Promise<void>;
      /** `plugin:window|<method in snake case>` with the label and `args`. */
      call<T = unknown>(method: string, args?: Record<string, unknown>): Promise<T>;

      scaleFactor(): Promise<number>;
      innerSize(): Promise<PhysicalSize>;
      outerSize(): Promise<PhysicalSize>;
      innerPosition(): Promise<PhysicalPosition>;
      outerPosition(): Promise<PhysicalPosition>;
      isFullscreen(): Promise<boolean>;
      isMinimized(): Promise<boolean>;
      isMaximized(): Promise<boolean>;
      isFocused(): Promise<boolean>;
      isDecorated(): Promise<boolean>;
      isResizable(): Promise<boolean>;
      isMaximizable(): Promise<boolean>;
      isMinimizable(): Promise<boolean>;
      isClosable(): Promise<boolean>;
      isVisible(): Promise<boolean>;
      isEnabled(): Promise<boolean>;
      isAlwaysOnTop(): Promise<boolean>;
      title(): Promise<string>;
      /** The desktop's light or dark preference, which the window follows. */
      theme(): Promise<Theme>;
      /**
       * Identifiers some platforms give a window; on a desktop that has no
       * such thing (Linux) the promise is rejected with an error saying so.
       */
      activityName(): Promise<string>;
      sceneIdentifier(): Promise<string>;

      center(): Promise<void>;
      maximize(): Promise<void>;
      unmaximize(): Promise<void>;
      toggleMaximize(): Promise<void>;
      minimize(): Promise<void>;
      unminimize(): Promise<void>;
      show(): Promise<void>;
      hide(): Promise<void>;
      /** Asks the window to close, as its close button does. */
      close(): Promise<void>;
      /** Closes the window without asking. */
      destroy(): Promise<void>;
      setFocus(): Promise<void>;
      /** Starts moving the window with the mouse (call from a mousedown handler). */
      startDragging(): Promise<void>;
      startResizeDragging(direction: ResizeDirection): Promise<void>;
      requestUserAttention(requestType?: UserAttentionType | null): Promise<void>;

      setResizable(resizable: boolean): Promise<void>;
      setEnabled(enabled: boolean): Promise<void>;
      setMaximizable(maximizable: boolean): Promise<void>;
      setMinimizable(minimizable: boolean): Promise<void>;
      setClosable(closable: boolean): Promise<void>;
      setTitle(title: string): Promise<void>;
      setDecorations(decorations: boolean): Promise<void>;
      setShadow(enable: boolean): Promise<void>;
      setAlwaysOnTop(alwaysOnTop: boolean): Promise<void>;
      setAlwaysOnBottom(alwaysOnBottom: boolean): Promise<void>;
      setContentProtected(contentProtected: boolean): Promise<void>;
      setFullscreen(fullscreen: boolean): Promise<void>;
      setSimpleFullscreen(fullscreen: boolean): Promise<void>;
      /** `monitor` is passed to the native side as it is. */
      setFullscreenOnMonitor(monitor: unknown): Promise<void>;
      setSkipTaskbar(skip: boolean): Promise<void>;
      setCursorGrab(grab: boolean): Promise<void>;
      setCursorVisible(visible: boolean): Promise<void>;
      setCursorIcon(icon: CursorIcon): Promise<void>;
      setCursorPosition(position: dpi.PositionArgument): Promise<void>;
      setIgnoreCursorEvents(ignore: boolean): Promise<void>;
      setBackgroundColor(color?: Color | null): Promise<void>;
      setBadgeCount(count?: number | null): Promise<void>;
      setBadgeLabel(label?: string | null): Promise<void>;
      setVisibleOnAllWorkspaces(visible: boolean): Promise<void>;
      setTitleBarStyle(style: TitleBarStyle): Promise<void>;
      /** A theme, or null to follow the desktop. */
      setTheme(theme?: Theme | null): Promise<void>;
      setFocusable(focusable: boolean): Promise<void>;
      setProgressBar(state: ProgressBarState): Promise<void>;
      setSize(size: dpi.SizeArgument): Promise<void>;
      setMinSize(size: dpi.SizeArgument | null): Promise<void>;
      setMaxSize(size: dpi.SizeArgument | null): Promise<void>;
      setSizeConstraints(constraints: SizeConstraints): Promise<void>;
      setPosition(position: dpi.PositionArgument): Promise<void>;
      setEffects(effects: Effects): Promise<void>;
      clearEffects(): Promise<void>;
      setIcon(icon: image.ImageSource): Promise<void>;
      /** An icon over the taskbar button, or nothing to remove it. */
      setOverlayIcon(icon?: image.ImageSource | null): Promise<void>;

      onResized(handler: event.EventCallback<PhysicalSize>): Promise<event.UnlistenFn>;
      onMoved(handler: event.EventCallback<PhysicalPosition>): Promise<event.UnlistenFn>;
      /**
       * The window closes after the handler (and the promise it returns)
       * unless it calls `preventDefault()`. The close is held for the page
       * only where its access lets it destroy the window; elsewhere the
       * handler only hears the request and the window closes anyway.
       */
      onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<event.UnlistenFn>;
      /** One handler for `shell://drag-enter`, `drag-over`, `drag-drop` and `drag-leave`. */
      onDragDropEvent(handler: event.EventCallback<DragDropEvent>): Promise<event.UnlistenFn>;
      /** Focus and blur as one handler: true on focus. */
      onFocusChanged(handler: event.EventCallback<boolean>): Promise<event.UnlistenFn>;
      onScaleChanged(handler: event.EventCallback<ScaleFactorChanged>): Promise<event.UnlistenFn>;
      onThemeChanged(handler: event.EventCallback<Theme>): Promise<event.UnlistenFn>;
    }
    interface WindowConstructor {
      /**
       * Creates a window (unless `options.skip`). The creation is reported
       * to this object's listeners as `shell://created`, or `shell://error`
       * with the native side's message.
       */
      new (label: string, options?: WindowOptions): Window;
      readonly prototype: Window;
      /** The window this page is shown in. Asks nothing of the native side. */
      getCurrent(): Window;
      getAll(): Promise<Window[]>;
      getByLabel(label: string): Promise<Window | null>;
      getFocusedWindow(): Promise<Window | null>;
    }

    interface Module {
      readonly LogicalSize: dpi.LogicalSizeConstructor;
      readonly PhysicalSize: dpi.PhysicalSizeConstructor;
      readonly LogicalPosition: dpi.LogicalPositionConstructor;
      readonly PhysicalPosition: dpi.PhysicalPositionConstructor;
      readonly Size: dpi.SizeConstructor;
      readonly Position: dpi.PositionConstructor;
      readonly UserAttentionType: UserAttentionTypeTable;
      readonly ProgressBarStatus: ProgressBarStatusTable;
      readonly Effect: EffectTable;
      readonly EffectState: EffectStateTable;
      readonly CloseRequestedEvent: CloseRequestedEventConstructor;
      readonly Window: WindowConstructor;
      /** The window this page is shown in. Asks nothing of the native side. */
      getCurrentWindow(): Window;
      getAllWindows(): Promise<Window[]>;
      /** The monitor of this page's window, or null. */
      currentMonitor(): Promise<Monitor | null>;
      primaryMonitor(): Promise<Monitor | null>;
      /** The monitor holding the point (physical pixels), or null. */
      monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
      availableMonitors(): Promise<Monitor[]>;
      cursorPosition(): Promise<PhysicalPosition>;
    }
  }

  // ---------------------------------------------------------------------
  namespace webview {
    /** The options of a new web view, sent to the native side with the label; `skip: true` only binds the object. */
    interface WebviewOptions {
      skip?: boolean;
      /** A path inside the application or an absolute URL. */
      url?: string;
      x?: number;
      y?: number;
      width?: number;
      height?: number;
      transparent?: boolean;
      focus?: boolean;
      userAgent?: string;
      dragDropEnabled?: boolean;
      incognito?: boolean;
      zoomHotkeysEnabled?: boolean;
      devtools?: boolean;
      backgroundColor?: Color;
      javascriptDisabled?: boolean;
    }

    /** A web view inside a window, bound to its label. Its commands are `plugin:webview|...`. */
    interface Webview {
      window: window.Window;
      label: string;
      readonly eventTarget: { kind: "Webview"; label: string };

      /** Hears events whose target names this web view. */
      listen<K extends keyof event.ShellEventPayloads>(
        name: K,
        handler: event.EventCallback<event.ShellEventPayloads[K]>,
      ): Promise<event.UnlistenFn>;
      listen<T>(name: event.EventName, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      once<K extends keyof event.ShellEventPayloads>(
        name: K,
        handler: event.EventCallback<event.ShellEventPayloads[K]>,
      ): Promise<event.UnlistenFn>;
      once<T>(name: event.EventName, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      emit<T>(name: string, payload?: T): Promise<void>;
      emitTo<T>(target: event.EventTarget | string, name: string, payload?: T): Promise<void>;
      position(): Promise<dpi.PhysicalPosition>;
      size(): Promise<dpi.PhysicalSize>;
      close(): Promise<void>;
      show(): Promise<void>;
      hide(): Promise<void>;
      setSize(size: dpi.SizeArgument): Promise<void>;
      setPosition(position: dpi.PositionArgument): Promise<void>;
      setFocus(): Promise<void>;
      setAutoResize(autoResize: boolean): Promise<void>;
      setZoom(scaleFactor: number): Promise<void>;
      /** A color, or nothing for the default. */
      setBackgroundColor(color?: Color | null): Promise<void>;
      /** Moves the web view into another window, given as an object or a label. */
      reparent(window: window.Window | string): Promise<void>;
      clearAllBrowsingData(): Promise<void>;
      print(): Promise<void>;
      /** Opens or closes the engine's developer tools, where the program allows it. */
      toggleDevtools(): Promise<void>;
      onDragDropEvent(handler: event.EventCallback<window.DragDropEvent>): Promise<event.UnlistenFn>;
    }
    interface WebviewConstructor {
      /** Creates a web view in `window` (unless `options.skip`); reported as `shell://created` or `shell://error`. */
      new (window: window.Window, label: string, options?: WebviewOptions): Webview;
      readonly prototype: Webview;
      /** The web view this page is shown in. Asks nothing of the native side. */
      getCurrent(): Webview;
      getAll(): Promise<Webview[]>;
      getByLabel(label: string): Promise<Webview | null>;
    }

    interface Module {
      readonly Webview: WebviewConstructor;
      /** The web view this page is shown in. Asks nothing of the native side. */
      getCurrentWebview(): Webview;
      getAllWebviews(): Promise<Webview[]>;
    }
  }

  // ---------------------------------------------------------------------
  namespace webviewWindow {
    type WebviewWindowOptions = window.WindowOptions & webview.WebviewOptions;

    /**
     * A window and the one web view filling it. It has every Window method,
     * and the web view's methods the window has none of the same name for
     * (`close`, `show`, `hide`, `setFocus`, `setSize`, `setPosition` and
     * `setBackgroundColor` act on the whole window).
     */
    interface WebviewWindow
      extends window.Window,
        Pick<
          webview.Webview,
          "position" | "size" | "setAutoResize" | "setZoom" | "reparent" | "clearAllBrowsingData" | "print" | "toggleDevtools"
        > {
      window: WebviewWindow;
      readonly eventTarget: { kind: "WebviewWindow"; label: string };
    }
    interface WebviewWindowConstructor {
      /** Creates a window with its web view (unless `options.skip`); reported as `shell://created` or `shell://error`. */
      new (label: string, options?: WebviewWindowOptions): WebviewWindow;
      readonly prototype: WebviewWindow;
      /** The window and web view this page is shown in. Asks nothing of the native side. */
      getCurrent(): WebviewWindow;
      getAll(): Promise<WebviewWindow[]>;
      getByLabel(label: string): Promise<WebviewWindow | null>;
      /** Inherited from Window: answers a plain Window. */
      getFocusedWindow(): Promise<window.Window | null>;
    }

    interface Module {
      readonly WebviewWindow: WebviewWindowConstructor;
      /** The window and web view this page is shown in. Asks nothing of the native side. */
      getCurrentWebviewWindow(): WebviewWindow;
      getAllWebviewWindows(): Promise<WebviewWindow[]>;
    }
  }

  // ---------------------------------------------------------------------
  namespace menu {
    interface NativeIconTable {
      readonly Add: "Add";
      readonly Advanced: "Advanced";
      readonly Bluetooth: "Bluetooth";
      readonly Bookmarks: "Bookmarks";
      readonly Caution: "Caution";
      readonly ColorPanel: "ColorPanel";
      readonly ColumnView: "ColumnView";
      readonly Computer: "Computer";
      readonly EnterFullScreen: "EnterFullScreen";
      readonly Everyone: "Everyone";
      readonly ExitFullScreen: "ExitFullScreen";
      readonly FlowView: "FlowView";
      readonly Folder: "Folder";
      readonly FolderBurnable: "FolderBurnable";
      readonly FolderSmart: "FolderSmart";
      readonly FollowLinkFreestanding: "FollowLinkFreestanding";
      readonly FontPanel: "FontPanel";
      readonly GoLeft: "GoLeft";
      readonly GoRight: "GoRight";
      readonly Home: "Home";
      readonly IChatTheater: "IChatTheater";
      readonly IconView: "IconView";
      readonly Info: "Info";
      readonly InvalidDataFreestanding: "InvalidDataFreestanding";
      readonly LeftFacingTriangle: "LeftFacingTriangle";
      readonly ListView: "ListView";
      readonly LockLocked: "LockLocked";
      readonly LockUnlocked: "LockUnlocked";
      readonly MenuMixedState: "MenuMixedState";
      readonly MenuOnState: "MenuOnState";
      readonly MobileMe: "MobileMe";
      readonly MultipleDocuments: "MultipleDocuments";
      readonly Network: "Network";
      readonly Path: "Path";
      readonly PreferencesGeneral: "PreferencesGeneral";
      readonly QuickLook: "QuickLook";
      readonly RefreshFreestanding: "RefreshFreestanding";
      readonly Refresh: "Refresh";
      readonly Remove: "Remove";
      readonly RevealFreestanding: "RevealFreestanding";
      readonly RightFacingTriangle: "RightFacingTriangle";
      readonly Share: "Share";
      readonly Slideshow: "Slideshow";
      readonly SmartBadge: "SmartBadge";
      readonly StatusAvailable: "StatusAvailable";
      readonly StatusNone: "StatusNone";
      readonly StatusPartiallyAvailable: "StatusPartiallyAvailable";
      readonly StatusUnavailable: "StatusUnavailable";
      readonly StopProgressFreestanding: "StopProgressFreestanding";
      readonly StopProgress: "StopProgress";
      readonly TrashEmpty: "TrashEmpty";
      readonly TrashFull: "TrashFull";
      readonly User: "User";
      readonly UserAccounts: "UserAccounts";
      readonly UserGroup: "UserGroup";
      readonly UserGuest: "UserGuest";
    }
    type NativeIcon = NativeIconTable[keyof NativeIconTable];

    /** How the native side names each kind of item. */
    type ItemKind = "MenuItem" | "Check" | "Icon" | "Predefined" | "Submenu" | "Menu";

    /** What every menu and item has: it is a resource (`close()` frees it), with an id and a kind. */
    interface MenuItemBase extends core.Resource {
      /** The item's id: the one given in its options, or one the native side made. */
      readonly id: string;
      readonly kind: ItemKind;
      /** `plugin:menu|<command>` with the item's rid and kind and `args`. */
      call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
    }

    /** Items that show a text and can be turned off. */
    interface TextItem extends MenuItemBase {
      text(): Promise<string>;
      setText(text: string): Promise<void>;
      isEnabled(): Promise<boolean>;
      setEnabled(enabled: boolean): Promise<void>;
    }

    /** Any menu or item, as the native side answers them. */
    type AnyMenuItem = MenuItem | CheckMenuItem | IconMenuItem | PredefinedMenuItem | Submenu | Menu;

    /** An item to add: an item object, or the options of a new item the native side makes. */
    type ItemArgument =
      | MenuItemBase
      | MenuItemOptions
      | CheckMenuItemOptions
      | IconMenuItemOptions
      | PredefinedMenuItemOptions
      | SubmenuOptions;

    /** Menus and submenus: items that hold others. */
    interface ItemHolder extends MenuItemBase {
      append(items: ItemArgument | ItemArgument[]): Promise<void>;
      prepend(items: ItemArgument | ItemArgument[]): Promise<void>;
      insert(items: ItemArgument | ItemArgument[], position: number): Promise<void>;
      remove(item: MenuItemBase): Promise<void>;
      /** Removes and answers the item at `position`, or null. */
      removeAt(position: number): Promise<AnyMenuItem | null>;
      items(): Promise<AnyMenuItem[]>;
      /** The item with the id, or null. */
      get(id: string): Promise<AnyMenuItem | null>;
      /** Shows the menu at `at` (a position in the window), or at the cursor; in this page's window unless another is named. */
      popup(at?: dpi.PositionArgument | null, window?: window.Window | string | null): Promise<void>;
    }

    interface MenuItemOptions {
      id?: string;
      text: string;
      enabled?: boolean;
      /** A keyboard shortcut such as "CmdOrCtrl+S". */
      accelerator?: string;
      /** Runs with the item's id each time the item is chosen. */
      action?: (id: string) => void;
    }
    interface CheckMenuItemOptions extends MenuItemOptions {
      checked?: boolean;
    }
    interface IconMenuItemOptions extends MenuItemOptions {
      icon?: image.ImageSource | null;
    }
    /** The items the platform defines; `{ About: metadata }` makes an about item. */
    type PredefinedItem =
      | "Separator"
      | "Copy"
      | "Cut"
      | "Paste"
      | "SelectAll"
      | "Undo"
      | "Redo"
      | "Minimize"
      | "Maximize"
      | "Fullscreen"
      | "Hide"
      | "HideOthers"
      | "ShowAll"
      | "CloseWindow"
      | "Quit"
      | "Services"
      | { About: Record<string, unknown> | null };
    interface PredefinedMenuItemOptions {
      item: PredefinedItem;
      text?: string;
      action?: (id: string) => void;
    }
    interface SubmenuOptions {
      id?: string;
      text: string;
      enabled?: boolean;
      items?: ItemArgument[];
      icon?: image.ImageSource | null;
      action?: (id: string) => void;
    }
    interface MenuOptions {
      id?: string;
      items?: ItemArgument[];
      action?: (id: string) => void;
    }

    interface MenuItem extends TextItem {
      readonly kind: "MenuItem";
      /** A keyboard shortcut, or null for none. */
      setAccelerator(accelerator: string | null): Promise<void>;
    }
    interface MenuItemConstructor {
      new (rid: number, id: string): MenuItem;
      readonly prototype: MenuItem;
      "new"(options: MenuItemOptions): Promise<MenuItem>;
    }

    interface CheckMenuItem extends TextItem {
      readonly kind: "Check";
      setAccelerator(accelerator: string | null): Promise<void>;
      isChecked(): Promise<boolean>;
      setChecked(checked: boolean): Promise<void>;
    }
    interface CheckMenuItemConstructor {
      new (rid: number, id: string): CheckMenuItem;
      readonly prototype: CheckMenuItem;
      "new"(options: CheckMenuItemOptions): Promise<CheckMenuItem>;
    }

    interface IconMenuItem extends TextItem {
      readonly kind: "Icon";
      setAccelerator(accelerator: string | null): Promise<void>;
      setIcon(icon: image.ImageSource | null): Promise<void>;
      /** One of the platform's own icons, or null for none. */
      setNativeIcon(icon: NativeIcon | null): Promise<void>;
    }
    interface IconMenuItemConstructor {
      new (rid: number, id: string): IconMenuItem;
      readonly prototype: IconMenuItem;
      "new"(options: IconMenuItemOptions): Promise<IconMenuItem>;
    }

    interface PredefinedMenuItem extends MenuItemBase {
      readonly kind: "Predefined";
      text(): Promise<string>;
      setText(text: string): Promise<void>;
    }
    interface PredefinedMenuItemConstructor {
      new (rid: number, id: string): PredefinedMenuItem;
      readonly prototype: PredefinedMenuItem;
      "new"(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem>;
    }

    interface Submenu extends ItemHolder {
      readonly kind: "Submenu";
      text(): Promise<string>;
      setText(text: string): Promise<void>;
      isEnabled(): Promise<boolean>;
      setEnabled(enabled: boolean): Promise<void>;
      setIcon(icon: image.ImageSource | null): Promise<void>;
      /** macOS only. */
      setAsWindowsMenuForNSApp(): Promise<void>;
      /** macOS only. */
      setAsHelpMenuForNSApp(): Promise<void>;
    }
    interface SubmenuConstructor {
      new (rid: number, id: string): Submenu;
      readonly prototype: Submenu;
      "new"(options: SubmenuOptions): Promise<Submenu>;
    }

    interface Menu extends ItemHolder {
      readonly kind: "Menu";
      /** Makes this the application's menu (macOS; elsewhere without effect); answers the menu it replaced, or null. */
      setAsAppMenu(): Promise<Menu | null>;
      /** Shows the menu as the window's menu bar (this page's window unless another is named); answers the menu it replaced, or null. */
      setAsWindowMenu(window?: window.Window | string | null): Promise<Menu | null>;
    }
    interface MenuConstructor {
      new (rid: number, id: string): Menu;
      readonly prototype: Menu;
      "new"(options?: MenuOptions): Promise<Menu>;
      /** The platform's usual menu (application, edit, window, help). */
      default(): Promise<Menu>;
    }

    interface Module {
      readonly NativeIcon: NativeIconTable;
      readonly MenuItem: MenuItemConstructor;
      readonly CheckMenuItem: CheckMenuItemConstructor;
      readonly IconMenuItem: IconMenuItemConstructor;
      readonly PredefinedMenuItem: PredefinedMenuItemConstructor;
      readonly Submenu: SubmenuConstructor;
      readonly Menu: MenuConstructor;
      /** The page object for a native item given as [rid, id, kind]. Asks nothing of the native side. */
      itemFromKind(item: [rid: number, id: string, kind: ItemKind]): AnyMenuItem;
    }
  }

  // ---------------------------------------------------------------------
  namespace tray {
    interface TrayIconOptions {
      id?: string;
      icon?: image.ImageSource | null;
      menu?: menu.Menu | menu.Submenu;
      tooltip?: string;
      title?: string;
      tempDirPath?: string;
      iconAsTemplate?: boolean;
      showMenuOnLeftClick?: boolean;
      /** Runs for each click or other pointer event on the icon, with what the native side sends for it. */
      action?: (event: unknown) => void;
    }

    /** An icon in the desktop's notification area; `close()` frees it. */
    interface TrayIcon extends core.Resource {
      id: string;
      /** `plugin:tray|<command>` with the icon's rid and `args`. */
      call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
      setIcon(icon: image.ImageSource | null): Promise<void>;
      setMenu(menu: menu.Menu | menu.Submenu | null): Promise<void>;
      setTooltip(tooltip?: string | null): Promise<void>;
      setTitle(title?: string | null): Promise<void>;
      setVisible(visible: boolean): Promise<void>;
      setTempDirPath(path?: string | null): Promise<void>;
      setIconAsTemplate(asTemplate: boolean): Promise<void>;
      setIconWithAsTemplate(icon: image.ImageSource | null, asTemplate: boolean): Promise<void>;
      setShowMenuOnLeftClick(onLeft: boolean): Promise<void>;
    }
    interface TrayIconConstructor {
      new (rid: number, id: string): TrayIcon;
      readonly prototype: TrayIcon;
      "new"(options?: TrayIconOptions): Promise<TrayIcon>;
      /** The icon with the id, or null. */
      getById(id: string): Promise<TrayIcon | null>;
      removeById(id: string): Promise<void>;
    }

    interface Module {
      readonly TrayIcon: TrayIconConstructor;
    }
  }

  // ---------------------------------------------------------------------
  namespace path {
    interface BaseDirectoryTable {
      readonly Audio: 1;
      readonly Cache: 2;
      readonly Config: 3;
      readonly Data: 4;
      readonly LocalData: 5;
      readonly Document: 6;
      readonly Download: 7;
      readonly Picture: 8;
      readonly Public: 9;
      readonly Video: 10;
      readonly Resource: 11;
      readonly Temp: 12;
      readonly AppConfig: 13;
      readonly AppData: 14;
      readonly AppLocalData: 15;
      readonly AppCache: 16;
      readonly AppLog: 17;
      readonly Desktop: 18;
      readonly Executable: 19;
      readonly Font: 20;
      readonly Home: 21;
      readonly Runtime: 22;
      readonly Template: 23;
    }
    type BaseDirectory = BaseDirectoryTable[keyof BaseDirectoryTable];

    /**
     * Folders the system defines, each answered by the native side; the
     * promise is rejected where the system defines no such folder.
     * Path texts follow the platform's rules.
     */
    interface Module {
      readonly BaseDirectory: BaseDirectoryTable;
      audioDir(): Promise<string>;
      cacheDir(): Promise<string>;
      configDir(): Promise<string>;
      dataDir(): Promise<string>;
      localDataDir(): Promise<string>;
      documentDir(): Promise<string>;
      downloadDir(): Promise<string>;
      pictureDir(): Promise<string>;
      publicDir(): Promise<string>;
      videoDir(): Promise<string>;
      /** The folder of the files shipped with the program. */
      resourceDir(): Promise<string>;
      tempDir(): Promise<string>;
      /** The application's own folders (named for its identifier). */
      appConfigDir(): Promise<string>;
      appDataDir(): Promise<string>;
      appLocalDataDir(): Promise<string>;
      appCacheDir(): Promise<string>;
      appLogDir(): Promise<string>;
      desktopDir(): Promise<string>;
      executableDir(): Promise<string>;
      fontDir(): Promise<string>;
      homeDir(): Promise<string>;
      runtimeDir(): Promise<string>;
      templateDir(): Promise<string>;
      /** A file shipped with the program, below its resource folder. */
      resolveResource(resourcePath: string): Promise<string>;
      /** The platform's path separator ("/" or "\\"). Known to the page from the start: asks nothing of the native side. */
      sep(): string;
      /** The platform's path-list delimiter (":" or ";"). Asks nothing of the native side. */
      delimiter(): string;
      normalize(path: string): Promise<string>;
      join(...paths: string[]): Promise<string>;
      /** An absolute path: the paths resolved right to left against the current folder. */
      resolve(...paths: string[]): Promise<string>;
      dirname(path: string): Promise<string>;
      /** The extension without its dot. */
      extname(path: string): Promise<string>;
      /** The path's last name, without `ext` when it ends with it. */
      basename(path: string, ext?: string): Promise<string>;
      isAbsolute(path: string): Promise<boolean>;
    }
  }

  // ---------------------------------------------------------------------
  namespace links {
    /**
     * Links of the program's own URL scheme (`<scheme>://...`, fixed when the
     * program is built), from its command line or from a later start.
     */
    interface Module {
      /** The event a link comes as while the front-end shows: payload `{ url }`. */
      readonly OPEN_URL_EVENT: "shell://open-url";
      /** The links that arrived and were not delivered as events, oldest first (at most 100); taken once. */
      takePending(): Promise<string[]>;
      /** Calls `handler` with each link that arrives; resolves to the function that stops it. */
      onOpenUrl(handler: (url: string) => void): Promise<() => Promise<void>>;
    }
  }

  namespace app {
    /** A data store's identifier: 16 bytes. */
    type DataStoreIdentifier = number[];

    /** The application: its identity and the whole program's state. */
    interface Module {
      getName(): Promise<string>;
      getVersion(): Promise<string>;
      getIdentifier(): Promise<string>;
      /** The version of the shell the program is built on. */
      getShellVersion(): Promise<string>;
      /** How the program was packaged ("deb", "rpm", "appimage", ...), or null for a build from source. */
      getBundleType(): Promise<string | null>;
      supportsMultipleWindows(): Promise<boolean>;
      show(): Promise<void>;
      hide(): Promise<void>;
      /** "light", "dark", or null (or nothing) to follow the desktop. */
      setTheme(theme?: Theme | null): Promise<void>;
      /** The program's window icon, or null. */
      defaultWindowIcon(): Promise<image.Image | null>;
      /** Ends the program with `code` (default 0). */
      exit(code?: number): Promise<void>;
      setDockVisibility(visible: boolean): Promise<void>;
      fetchDataStoreIdentifiers(): Promise<DataStoreIdentifier[]>;
      removeDataStore(uuid: DataStoreIdentifier): Promise<void>;
      /** The application's own events through a channel; the listener's `unregister()` stops them. */
      onAppEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<core.PluginListener>;
      onBackButtonPress<T = unknown>(handler: (payload: T) => void): Promise<core.PluginListener>;
    }
  }

  // ---------------------------------------------------------------------
  namespace mocks {
    interface MockIPCOptions {
      /** Answers the event commands too: listeners registered through the mock hear what the page emits. */
      shouldMockEvents?: boolean;
    }

    /**
     * Stand-ins for the native side, for running a page outside the shell
     * (in a browser or a test runner). In a page the shell shows they throw
     * (`clearMocks` does nothing there).
     */
    interface Module {
      /** Answers every `invoke` with `handler(cmd, args)`: a value or a promise of one. */
      mockIPC(handler: (cmd: string, args: core.InvokeArgs) => unknown, options?: MockIPCOptions): void;
      /** Makes the page believe it is shown in the window `current`, with the other windows `additional`. */
      mockWindows(current: string, ...additional: string[]): void;
      /** `convertFileSrc` as the shell answers it on `osName` ("windows", "linux", "macos", ...). */
      mockConvertFileSrc(osName: string): void;
      /** Removes every mock. */
      clearMocks(): void;
    }
  }

  // ---------------------------------------------------------------------
  namespace opener {
    /** Handing URLs and files to the desktop; see the README for what the program allows. */
    interface Module {
      /** Opens the URL with the application the user chose for it, or with `program` (its name or path). */
      openUrl(url: string, program?: string): Promise<void>;
      /** Opens the file or folder with its default application, or with `program`. */
      openPath(path: string, program?: string): Promise<void>;
      /** Shows the files selected in the file manager. */
      revealItemInDir(paths: string | string[]): Promise<void>;
    }
  }
}

/**
 * The page API. Present in pages the shell shows (with the program's global
 * page API on); a page may replace this variable, `__SHELL_IIFE__` keeps
 * the object.
 */
declare var __SHELL__: HalvoShell.Api;
/** The page API's object, whatever the page did to `__SHELL__`. */
declare var __SHELL_IIFE__: HalvoShell.Api;
/** The opener's functions: the same object as `__SHELL__.opener`. */
declare var __SHELL_PLUGIN_OPENER__: HalvoShell.opener.Module;
/** `true` in a page the shell shows (it cannot be changed there); absent elsewhere. */
declare var isShell: true | undefined;
