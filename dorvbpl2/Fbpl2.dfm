object Form2: TForm2
  Left = 371
  Top = 120
  Width = 210
  Height = 175
  Caption = 'Form2'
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
    Width = 202
    Height = 147
    Align = alClient
    Alignment = taCenter
    Caption = 'Label1'
    Layout = tlCenter
  end
  object Bt_Get: TButton
    Left = 4
    Top = 4
    Width = 61
    Height = 25
    Caption = 'Bt_Get'
    TabOrder = 0
    OnClick = Bt_GetClick
  end
  object Bt_Set: TButton
    Left = 72
    Top = 4
    Width = 57
    Height = 25
    Caption = 'Bt_Set'
    TabOrder = 1
    OnClick = Bt_SetClick
  end
end
