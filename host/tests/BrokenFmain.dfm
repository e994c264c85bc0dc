object F_Main: TF_Main
  Left = 275
  Top = 161
  Width = 246
  Height = 258
  Caption = 'F_Main'
  object Bt_RtBpl: TButton
    Left = 4
    Top = 4
    Width = 85
    Height = 25
    Caption = 'Bt_RtBpl'
    OnClick = NoSuchHandler
  end
end
