object Form1: TForm1
  Left = 294
  Top = 116
  Width = 217
  Height = 164
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -13
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 120
  TextHeight = 16
  object Label1: TLabel
    Left = 0
    Top = 0
    Width = 209
    Height = 136
    Align = alClient
    AutoSize = False
    Caption = 'Label1'
    WordWrap = True
  end
end
