// The copy-format sample of the designer window: a text object held outside any report whose
// look (colour, font, frame, brush, alignments, line spacing) new text objects take and the
// "copy format" button takes from the selected object.
//
// The window's formatting toolbars, object palette, band menu and object insertion are members
// of TrptDesignerForm, written in rptdesignertoolbars.cpp.
#pragma once

#include <memory>

class TrptComponent;
class TrptMemoView;

class TSampleFormat {
public:
  TSampleFormat();
  ~TSampleFormat();
  TSampleFormat(const TSampleFormat&) = delete;
  TSampleFormat& operator=(const TSampleFormat&) = delete;

  // Copies every stored property of Obj into the sample (its flow link cleared); nothing
  // happens without an object.
  void SetAsSample(TrptComponent* Obj);
  // Gives a text object the sample's colour, font, frame, brush style, alignments, line spacing
  // and parent-font switch; other objects are left alone.
  void ApplySample(TrptComponent* Obj);
  TrptMemoView* Sample() const { return FSample.get(); }

private:
  std::unique_ptr<TrptMemoView> FSample;
};
