object ViewerForm: TViewerForm
  Left = 371
  Top = 120
  Width = 520
  Height = 300
  Caption = 'Module viewer'
  Color = clBtnFace
  Font.Height = -13
  Font.Name = 'MS Sans Serif'
  object Bt_Refresh: TButton
    Left = 4
    Top = 4
    Width = 75
    Height = 25
    Caption = 'Refresh'
    TabOrder = 0
    OnClick = Bt_RefreshClick
  end
  object Bt_Get: TButton
    Left = 84
    Top = 4
    Width = 61
    Height = 25
    Caption = 'Bt_Get'
    TabOrder = 1
    OnClick = Bt_GetClick
  end
  object Bt_Set: TButton
    Left = 150
    Top = 4
    Width = 57
    Height = 25
    Caption = 'Bt_Set'
    TabOrder = 2
    OnClick = Bt_SetClick
  end
  object ValueLabel: TLabel
    Left = 220
    Top = 8
    Width = 280
    Height = 17
    AutoSize = False
    Caption = ''
  end
  object ModulesLabel: TLabel
    Left = 8
    Top = 40
    Width = 496
    Height = 220
    AutoSize = False
    Caption = ''
  end
end
