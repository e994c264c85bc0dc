object F_Main: TF_Main
  Left = 275
  Top = 161
  Width = 246
  Height = 258
  Caption = 'F_Main'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -13
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 120
  TextHeight = 16
  object Bt_RtBpl: TButton
    Left = 4
    Top = 4
    Width = 85
    Height = 25
    Caption = 'Bt_RtBpl'
    TabOrder = 0
    OnClick = Bt_RtBplClick
  end
  object Bt_DynBpl: TButton
    Left = 4
    Top = 32
    Width = 85
    Height = 25
    Caption = 'Bt_DynBpl'
    TabOrder = 1
    OnClick = Bt_DynBplClick
  end
  object Bt_DynBpl2: TButton
    Left = 4
    Top = 60
    Width = 85
    Height = 25
    Caption = 'Bt_DynBpl2'
    TabOrder = 2
    OnClick = Bt_DynBpl2Click
  end
end
