object CallForm: TCallForm
  Left = 120
  Top = 120
  Width = 200
  Height = 100
  Caption = 'CallForm'
  object Bt_Call: TButton
    Left = 8
    Top = 8
    Width = 120
    Height = 25
    Caption = 'Bt_Call'
    TabOrder = 0
    OnClick = Bt_CallClick
  end
end
