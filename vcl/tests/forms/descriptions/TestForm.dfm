object TestForm: TTestForm
  Left = 100
  Top = 50
  Width = 217
  Height = 164
  Caption = 'Test form'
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
    Alignment = taCenter
    Caption = 'Label1'
    Layout = tlCenter
  end
  object Bt_One: TButton
    Left = 4
    Top = 4
    Width = 61
    Height = 25
    Caption = 'Bt_One'
    TabOrder = 1
    OnClick = Bt_OneClick
  end
  object Bt_Two: TButton
    Left = 72
    Top = 4
    Width = 57
    Height = 25
    Caption = '&Two'
    TabOrder = 0
    OnClick = Bt_TwoClick
  end
  object Label2: TLabel
    Left = 60
    Top = 0
    Width = 40
    Height = 40
    AutoSize = False
    Caption = 'Over'
    Font.Height = -20
    Font.Style = [fsBold, fsItalic]
  end
end
