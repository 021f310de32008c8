#ifndef KELVARO_ENGINE_API_H_
#define KELVARO_ENGINE_API_H_
/* The plain C boundary between the engine (linked into the program) and the user-interface
 * module (a DLL the engine loads). Only C types cross it: the two sides link their own copies
 * of the C++ runtime, so no C++ object, allocation or exception may pass from one to the other.
 * Messages cross as encoded bytes (method_codec.h), callbacks as a function, a release function
 * and an opaque pointer.
 *
 * Every function here must be called on the engine's thread (the program's main thread), and
 * every callback is invoked there, from the Windows message loop: never inside the call that
 * caused it. A callback's release function is called exactly once, after its last invocation
 * or when the engine drops it (timer cancelled, handler replaced, engine destroyed). */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELVARO_ENGINE_API_VERSION 1u

typedef struct KelvaroEngine KelvaroEngine;

/* A reply to a call the module sent: the encoded reply (success, error or not implemented).
 * Invoked exactly once per call, also when the program drops its reply object unanswered. */
typedef struct KelvaroReplySink {
  void (*invoke)(void* user, const uint8_t* reply, size_t size);
  void (*release)(void* user);
  void* user;
} KelvaroReplySink;

/* A handler of the module for calls from the program on one channel. It must answer every
 * responder once with kelvaro_engine_api::respond. */
typedef struct KelvaroMessageHandler {
  void (*invoke)(void* user, const uint8_t* call, size_t size, uint64_t responder);
  void (*release)(void* user);
  void* user;
} KelvaroMessageHandler;

typedef struct KelvaroCallback {
  void (*invoke)(void* user);
  void (*release)(void* user);
  void* user;
} KelvaroCallback;

/* One frame to draw: 32-bit top-down BGRA pixels, stride in bytes, size in physical pixels,
 * scale = the view's DPI / 96. Valid only during the draw call. */
typedef struct KelvaroFrame {
  uint32_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
  double scale;
} KelvaroFrame;

typedef struct KelvaroFrameDrawer {
  void (*draw)(void* user, const KelvaroFrame* frame);
  void (*release)(void* user);
  void* user;
} KelvaroFrameDrawer;

/* Application lifecycle: resumed = the main window is shown and active again. */
enum KelvaroLifecycleState {
  KELVARO_LIFECYCLE_RESUMED = 0,
  KELVARO_LIFECYCLE_INACTIVE = 1,
  KELVARO_LIFECYCLE_HIDDEN = 2
};

typedef struct KelvaroLifecycleListener {
  void (*changed)(void* user, int32_t state);
  void (*release)(void* user);
  void* user;
} KelvaroLifecycleListener;

/* Input on the view, in the view's physical pixels. Pointer buttons: 1 left, 2 right, 3 middle.
 * wheel_delta in WHEEL_DELTA units (120 a notch), key = the Windows virtual-key code,
 * character = one UTF-16 unit of typed text. */
enum KelvaroInputKind {
  KELVARO_INPUT_POINTER_MOVE = 0,
  KELVARO_INPUT_POINTER_DOWN = 1,
  KELVARO_INPUT_POINTER_UP = 2,
  KELVARO_INPUT_POINTER_WHEEL = 3,
  KELVARO_INPUT_POINTER_LEAVE = 4,
  KELVARO_INPUT_KEY_DOWN = 5,
  KELVARO_INPUT_KEY_UP = 6,
  KELVARO_INPUT_CHARACTER = 7,
  /* The view lost or regained the keyboard focus (another window took it, or gave it back). */
  KELVARO_INPUT_FOCUS_LOST = 8,
  KELVARO_INPUT_FOCUS_GAINED = 9
};

/* key_flags of a key event, from the key message itself. */
enum KelvaroKeyFlags {
  /* The key was already down before this message: the keyboard's repeat, or a key held since
   * before the view had the keyboard. */
  KELVARO_KEY_REPEAT = 1 << 0,
  /* An extended key (the right Ctrl and Alt, the arrows beside the number pad). */
  KELVARO_KEY_EXTENDED = 1 << 1
};

/* modifiers of a key event: the modifier keys down as the message was sent, left and right
 * apart, as the system has them. AltGr comes as the left Ctrl with the right Alt. */
enum KelvaroModifiers {
  KELVARO_MODIFIER_SHIFT = 1 << 0,
  KELVARO_MODIFIER_LEFT_CONTROL = 1 << 1,
  KELVARO_MODIFIER_RIGHT_CONTROL = 1 << 2,
  KELVARO_MODIFIER_LEFT_ALT = 1 << 3,
  KELVARO_MODIFIER_RIGHT_ALT = 1 << 4
};

typedef struct KelvaroInputEvent {
  int32_t kind;
  int32_t x;
  int32_t y;
  int32_t button;
  int32_t wheel_delta;
  uint32_t key;
  uint32_t character;
  uint32_t key_flags; /* KelvaroKeyFlags, of key events */
  uint32_t modifiers; /* KelvaroModifiers, of key events */
} KelvaroInputEvent;

typedef struct KelvaroInputListener {
  void (*handle)(void* user, const KelvaroInputEvent* event);
  void (*release)(void* user);
  void* user;
} KelvaroInputListener;

typedef struct KelvaroEngineApi {
  uint32_t struct_size; /* sizeof(KelvaroEngineApi) of the engine; members are only appended */
  uint32_t version;     /* KELVARO_ENGINE_API_VERSION */
  KelvaroEngine* engine;

  /* The entry-point arguments (UTF-8) and the project's folders (UTF-8, no trailing
   * backslash): the data folder and the asset folder inside it. Valid while the engine lives. */
  int32_t argument_count;
  const char* const* arguments;
  const char* data_folder;
  const char* asset_folder;

  /* Sends an encoded method call on a channel; the reply comes through sink. */
  void (*send)(KelvaroEngine* engine, const char* channel, const uint8_t* call, size_t size,
               KelvaroReplySink sink);
  /* Installs the module's handler for calls from the program on a channel, replacing (and
   * releasing) an earlier one; a handler with a null invoke removes it. */
  void (*set_handler)(KelvaroEngine* engine, const char* channel, KelvaroMessageHandler handler);
  /* Answers a call given to a handler, once; a responder already answered is ignored. */
  void (*respond)(KelvaroEngine* engine, uint64_t responder, const uint8_t* reply, size_t size);

  /* Runs a task later, once. */
  void (*post_task)(KelvaroEngine* engine, KelvaroCallback task);
  /* Starts a timer; returns its id (never 0), or 0 when it could not be started (the callback
   * is then released at once). */
  uint64_t (*start_timer)(KelvaroEngine* engine, uint32_t interval_ms, int32_t repeating,
                          KelvaroCallback fire);
  void (*cancel_timer)(KelvaroEngine* engine, uint64_t timer);

  /* The module's drawing function (replacing an earlier one) and a request for a new frame. */
  void (*set_frame_drawer)(KelvaroEngine* engine, KelvaroFrameDrawer drawer);
  void (*schedule_frame)(KelvaroEngine* engine);

  void (*set_lifecycle_listener)(KelvaroEngine* engine, KelvaroLifecycleListener listener);

  /* The module's receiver of input on the view (replacing an earlier one). */
  void (*set_input_listener)(KelvaroEngine* engine, KelvaroInputListener listener);
} KelvaroEngineApi;

/* The module's entry, exported by name from kelvaro_ui.dll and run once, from the message loop,
 * after the engine has started. The api table lives as long as the engine. Returns 0 when the
 * module started. */
typedef int32_t (*KelvaroUiModuleMainFn)(const KelvaroEngineApi* api);
#define KELVARO_UI_MODULE_MAIN "KelvaroUiModuleMain"

/* Optional export, called when the engine stops, after every callback has been released and
 * before the module is unloaded: the module must not call the api from then on. */
typedef void (*KelvaroUiModuleDetachFn)(void);
#define KELVARO_UI_MODULE_DETACH "KelvaroUiModuleDetach"

#ifdef __cplusplus
}
#endif

#endif /* KELVARO_ENGINE_API_H_ */
