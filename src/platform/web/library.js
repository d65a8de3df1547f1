// The worker's side of the web driver's waits (Emscripten JS library).
mergeInto(LibraryManager.library, {
  // GetMessageA's wait: the owner thread sleeps (Asyncify) until worker.js wakes it.
  qv_wait_for_input: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.qvOwnerWake = wakeUp;
    });
  },
  qv_wake_owner: function () {
    Module.qvWakeAsked = true;
  },
  qv_ended: function (exitCode, reason) {
    Module.qvEnded(exitCode, UTF8ToString(reason));
  },
});
