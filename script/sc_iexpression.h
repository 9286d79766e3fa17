// TscExpression: a compiled expression, a tree of operand and operator nodes built operator by
// operator in source order by priority insertion, typed once when finished and evaluated over
// variants each time its value is read. Integer and Boolean operands typed at compile time take
// fast paths that neither convert through the general variant operators nor allocate.
#pragma once

#include <cstdint>
#include <string>

#include "script/sc_iinterpreter.h"

class TscExpressionNode : public TscCustomVariable {
public:
  TscExpressionNode() : TscCustomVariable("", tcVariant, "") {}
  ~TscExpressionNode() override;
  TscExpressionNode* Left = nullptr;
  TscExpressionNode* Right = nullptr;
  TscExpressionNode* Parent = nullptr;
  // A larger number binds more loosely; operands are 0.
  virtual int Priority() const = 0;
  // The node's value without copying where a copy can be avoided: a reference to a value that
  // lives on (a constant's, a plain variable's) or to Tmp, filled with the value. The reference
  // is read before any other script code runs. This is the evaluation path of running scripts;
  // GetValue returns a copy of it.
  virtual const Variant& Eval(Variant& Tmp) {
    scStore(Tmp, GetValue());
    return Tmp;
  }
  // Evaluating the node may run script or native code (a call, a property, an automation
  // member), which could change the variable behind a reference Eval returned for a sibling.
  bool RunsCode = true;
  // How the hot paths read the node without a virtual call: ekConstant reads Value, ekSlot the
  // plain variable's slot, ekIntOp computes an integer operator (TscOperatorNode::IntEval).
  // ekLeafSum: an untyped + or - of two such leaves (TscOperatorNode::LeafL, LeafR), which
  // scTryInt adds without a call while both hold Integers. ekElement: an element a[i] of a
  // one-dimensional array variable whose index runs no code (TscDesignatorNode::ElementInt).
  enum : uint8_t { ekGeneral, ekConstant, ekSlot, ekIntOp, ekLeafSum, ekElement };
  uint8_t EvalKind = ekGeneral;
};

class TscOperandNode : public TscExpressionNode {
public:
  explicit TscOperandNode(const Variant& V);
  TscOperandNode() = default;
  int Priority() const override { return 0; }
  Variant GetValue() override { return Value; }
  const Variant& Eval(Variant&) override { return Value; }
};

class TscDesignatorNode : public TscOperandNode {
public:
  explicit TscDesignatorNode(TscDesignator* D);
  ~TscDesignatorNode() override;
  TscDesignator* Designator;
  TscCustomVariable* Target;
  // The value of a plain variable or parameter read directly, null for other targets.
  Variant* Slot = nullptr;
  Variant GetValue() override { return Slot ? *Slot : Target->GetValue(); }
  // A plain variable's slot, a script routine's call (EvalCall), an array element
  // (EvalElement), or the target's value.
  const Variant& Eval(Variant& Tmp) override;
  // An element of an array variable (EvalKind ekElement) holding an Integer, read without
  // variants; false, having changed nothing, for any other element or index.
  bool ElementInt(int32_t& Out);

private:
  // a[i] on an array variable of one dimension: the element read in place when the index is an
  // Integer within the bounds, else what the array designator gives (the same value or error).
  const Variant& EvalElement(Variant& Tmp);
  // A String variable, whose value is read in place (TscStringVariable::TextValue).
  TscStringVariable* FStringVariable = nullptr;
  Variant* FArraySlot = nullptr;
  TscExpression* FIndex = nullptr;
  const Variant* FIndexLeaf = nullptr;  // the index's value when it is a constant or plain variable

  // F(args) with F a script routine whose parameters are all value parameters (told on the first
  // evaluation, once the designator is resolved): the arguments go straight into the parameters
  // and the routine runs without the designator's general walk.
  // F(args) with F a native function taking value parameters only: the arguments go straight
  // into the vector its callback receives (EvalNative).
  [[gnu::always_inline]] inline const Variant& EvalCall(Variant& Tmp);
  // The path of the call, told on its first evaluation (FCallState), and what each fast path
  // keeps of the call's item.
  void ChooseCallPath();
  void TakeRoutinePath(TscDesignatorItem* Item, TscProcVariable* Routine, int Argc);
  void TakeNativePath(TscDesignatorItem* Item, TscMethodHelper* Native, int Argc);
  // The fast paths: a script routine's call, and a native function's by the number of its
  // arguments.
  [[gnu::always_inline]] inline const Variant& EvalRoutine(Variant& Tmp);
  [[gnu::always_inline]] inline const Variant& EvalNativeCall(Variant& Tmp);
  const Variant& EvalNative(Variant& Tmp);
  const Variant& EvalNativeWith(TscArgs& Args, Variant& Tmp);
  // The same for a native function with code of its own for such calls (TscMethodHelper::Direct):
  // the arguments are handed over where they live, copied only when a later argument runs code.
  template <int N>
  const Variant& EvalDirect(Variant& Tmp);
  TscArgs FNativeArgs;
  bool FNativeArgsBusy = false;
  enum : uint8_t { csUnknown, csGeneral, csRoutine, csNative, csDirect };
  static constexpr int kMaxFastArgs = 4;
  uint8_t FCallState = csUnknown;
  uint8_t FArgCount = 0;
  uint8_t FCopyArgs = 0;  // bit k: argument k is copied (an argument after it runs code)
  TscProcVariable* FRoutine = nullptr;
  TscMethodHelper* FNative = nullptr;
  TscExpression* FArgs[kMaxFastArgs] = {};
  TscStringVariable* FArgTexts[kMaxFastArgs] = {};  // an argument that is a String variable alone
  Variant* FParams[kMaxFastArgs] = {};
};

class TscSetNode : public TscOperandNode {
public:
  explicit TscSetNode(TscSetExpression* S);
  ~TscSetNode() override;
  TscSetExpression* SetExpression;
  Variant GetValue() override;
  const Variant& Eval(Variant& Tmp) override {
    scStore(Tmp, GetValue());
    return Tmp;
  }
};

class TscOperatorNode : public TscExpressionNode {
public:
  TscOperatorNode(uint8_t AOpCode, int APriority) : OpCode(AOpCode), FPriority(APriority) {}
  uint8_t OpCode;
  bool IntOps = false;
  bool BoolOps = false;
  int Priority() const override { return FPriority; }
  Variant GetValue() override;
  const Variant& Eval(Variant& Tmp) override;
  // The value of +, -, * (wrapping), div and mod on two Integer-typed operands (EvalKind
  // ekIntOp), without variants.
  int32_t IntEval();
  [[gnu::noinline]] int32_t IntEvalInOrder();
  // +, -, *, div or mod, typed or not: TryInt can compute it when its operands hold integers.
  bool IntArithmetic = false;
  // Integer arithmetic of two leaves (constants or plain variables, such as "i mod 7"): the
  // values of the two leaves, read in place; null for other nodes. For + and - (ekLeafSum, or
  // ekIntOp when typed Integer) also the sign of the right one (1 or -1); 0 for other nodes.
  int8_t LeafSign = 0;
  const Variant* LeafL = nullptr;
  const Variant* LeafR = nullptr;

private:
  int FPriority;
};

// The value of a node that is read in place (a constant or a plain variable), else null.
inline const Variant* scLeafValue(TscExpressionNode* N) {
  if (N->EvalKind == TscExpressionNode::ekConstant) return &N->Value;
  if (N->EvalKind == TscExpressionNode::ekSlot) return static_cast<TscDesignatorNode*>(N)->Slot;
  return nullptr;
}

// The integer value of a node that runs no code, computed without variants when every operand
// holds an integer and the result is the Integer the general path would give (an untyped sum
// that leaves the 32-bit range, or a division by zero, is left to the general path). False when
// it cannot; nothing has changed then.
bool scTryIntOp(TscExpressionNode* N, int32_t& Out);
[[gnu::always_inline]] inline bool scTryInt(TscExpressionNode* N, int32_t& Out);

// Operators nest at most this deep in one expression (a flat sum of this many operands is as
// deep): evaluating, type-checking and freeing the tree stay within a bounded stack.
inline constexpr int scMaxExpressionDepth = 2000;

class TscCustomExpression : public TscCustomVariable {
public:
  TscCustomExpression() : TscCustomVariable("", tcVariant, "") {}
};

class TscExpression : public TscCustomExpression {
public:
  explicit TscExpression(TscScript* AScript);
  ~TscExpression() override;

  TscExpressionNode* Root;
  TscExpressionNode* Current;
  TscScript* Script;
  std::string SourceText;

  void AddOperator(const std::string& OpName);
  void AddConst(const Variant& V);
  void AddDesignator(TscDesignator* D);
  void AddSet(TscSetExpression* S);
  void AddNode(TscExpressionNode* N);
  // Finishes the tree and type-checks it; returns the position of the first operator whose
  // operand types do not fit, empty when they do. A tree that cannot be evaluated (an operator
  // without its operand, an unclosed bracket, two operands side by side) or that nests deeper
  // than scMaxExpressionDepth is refused the same way, with FinalizeMessage saying why.
  std::string Finalize();
  // The message of the error Finalize reported: "Incompatible types" for a type error.
  std::string FinalizeMessage;
  // Turns "x op e" (or "e op x" for + and * on non-strings) into e and reports the sign, for a
  // modified assignment to x. Sign is " " when nothing changed.
  void Optimize(TscDesignator* Target, char& Sign);
  // The variable of a lone variable designator, the designator of a lone designator, the node of
  // a lone constant, else null.
  TscCustomVariable* SingleItem() const;

  Variant GetValue() override { return Root ? Root->GetValue() : Null(); }
  // The value as TscExpressionNode::Eval gives it: a reference valid until script code runs.
  [[gnu::always_inline]] const Variant& Eval(Variant& Tmp) {
    if (Root) {
      if (const Variant* v = scLeafValue(Root)) return *v;
      return Root->Eval(Tmp);
    }
    scStore(Tmp, Null());
    return Tmp;
  }
  // The value as a condition (Boolean conversion of the value), with integer comparisons of
  // operands read in place taking a path without variants.
  bool EvalBool() {
    if (FCmpSlot && FCmpSlot->VType() == varInteger) {
      // The comparison's truth for "less", "equal" and "greater" as three bits of a mask: one
      // shift instead of a jump by its kind.
      const int32_t a = FCmpSlot->Data().I32, b = FCmpConst;
      const unsigned order = a < b ? 0u : a == b ? 1u : 2u;
      return ((FCmpMask >> order) & 1u) != 0;
    }
    return EvalBoolGeneral();
  }
  // An expression that runs no code and is Integer arithmetic or a lone constant or variable:
  // its integer value without variants. False, having run nothing, when the value is no
  // varInteger (a Variant variable holding text, say); the caller then takes the general path.
  [[gnu::always_inline]] bool EvalInt(int32_t& Out) { return Root && !Root->RunsCode && scTryInt(Root, Out); }
  void SetValue(const Variant& V) override;

private:
  void Attach(TscExpressionNode* Above, TscExpressionNode* N);
  bool EvalBoolGeneral();
  // The root when it is a comparison whose operands run no code (EvalBool's integer path).
  TscOperatorNode* FCompare = nullptr;
  // A plain variable compared with an integer constant ("n < 2"): the variable's slot, the
  // constant and the comparison, read without walking the tree.
  Variant* FCmpSlot = nullptr;
  int32_t FCmpConst = 0;
  uint8_t FCmpMask = 0;  // bit 0: true when less, bit 1: when equal, bit 2: when greater
};

[[gnu::always_inline]] inline bool scTryInt(TscExpressionNode* N, int32_t& Out) {
  if (const Variant* v = scLeafValue(N)) {
    if (v->VType() != varInteger) return false;
    Out = v->Data().I32;
    return true;
  }
  if (N->EvalKind == TscExpressionNode::ekIntOp) {
    auto* op = static_cast<TscOperatorNode*>(N);
    if (op->LeafSign != 0) {
      // "n - 1" on an Integer n: the 32-bit sum without a call.
      const Variant& l = *op->LeafL;
      const Variant& r = *op->LeafR;
      if (l.VType() == varInteger && r.VType() == varInteger) {
        const uint32_t b = static_cast<uint32_t>(r.Data().I32);
        Out = static_cast<int32_t>(static_cast<uint32_t>(l.Data().I32) + (op->LeafSign > 0 ? b : 0u - b));
        return true;
      }
    }
    Out = op->IntEval();
    return true;
  }
  if (N->EvalKind == TscExpressionNode::ekElement) return static_cast<TscDesignatorNode*>(N)->ElementInt(Out);
  if (N->EvalKind == TscExpressionNode::ekLeafSum) {
    // "n - 1" on an untyped n: the general path's Integer while the sum stays in 32 bits.
    auto* op = static_cast<TscOperatorNode*>(N);
    const Variant& l = *op->LeafL;
    const Variant& r = *op->LeafR;
    if (l.VType() != varInteger || r.VType() != varInteger) return false;
    const int64_t v = int64_t(l.Data().I32) + op->LeafSign * int64_t(r.Data().I32);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    Out = static_cast<int32_t>(v);
    return true;
  }
  return scTryIntOp(N, Out);
}
