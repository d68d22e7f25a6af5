#ifndef FOLIO_PLATFORM_PROCESSES_CHILD_KEYS_H_
#define FOLIO_PLATFORM_PROCESSES_CHILD_KEYS_H_

namespace folio {

/// Keys for the sysop that arrive, while a child program runs, where the child cannot
/// read them (the sysop's view on its socket). The wait for the child reads them, so that
/// a Ctrl-C among them interrupts the child at once, as Ctrl-C at the terminal does; the
/// other keys wait for the program, as a terminal's type-ahead does.
class ChildKeys {
 public:
  /// A descriptor that is readable when keys arrive, or -1 when none can come now.
  virtual int KeysFd() const = 0;
  /// Reads the keys that arrived; true when a Ctrl-C was among them. That Ctrl-C is the
  /// child's: taken here, it is no Ctrl-Break of the program's afterwards.
  virtual bool TakeChildInterrupt() = 0;

 protected:
  ~ChildKeys() = default;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_CHILD_KEYS_H_
